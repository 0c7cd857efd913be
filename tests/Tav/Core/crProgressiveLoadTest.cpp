// Tests of the list of progressive loaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tav/Core/crProgressiveLoad.h"

using namespace TAV;

namespace {

// Done after a fixed number of steps; records every call in a shared journal.
class CCountingLoad : public IProgressiveLoad {
public:
    CCountingLoad(char cName, int nSteps, std::string& journal)
        : m_cName(cName), m_nLeft(nSteps), m_Journal(journal) {}
    void Begin() override { m_Journal += std::string("B") + m_cName; }
    bool Step() override
    {
        m_Journal += std::string("S") + m_cName;
        --m_nLeft;
        return true;
    }
    bool IsDone() override { return m_nLeft <= 0; }
    void End() override { m_Journal += std::string("E") + m_cName; }

private:
    char m_cName;
    int m_nLeft;
    std::string& m_Journal;
};

}  // namespace

TEST(crProgressiveLoad, RunsLoadersInTurn)
{
    std::string journal;
    CCountingLoad a('a', 2, journal), b('b', 2, journal);
    std::vector<IProgressiveLoad*> loaders = {&a, &b};
    CProgressiveLoadVector list(&loaders);
    EXPECT_FALSE(list.Step());  // before Begin: nothing to step
    list.Begin();
    int nSteps = 0;
    while (!list.IsDone() && nSteps < 20) {
        EXPECT_TRUE(list.Step());
        ++nSteps;
    }
    EXPECT_EQ(nSteps, 6);
    EXPECT_EQ(journal, "BaSaSaEaBbSbSbEb");
    EXPECT_FALSE(list.Step());  // run through: no loader is touched again
    list.End();
    EXPECT_EQ(journal, "BaSaSaEaBbSbSbEb");
}

TEST(crProgressiveLoad, EmptyAndEndedEarly)
{
    std::vector<IProgressiveLoad*> none;
    CProgressiveLoadVector empty(&none);
    empty.Begin();
    EXPECT_TRUE(empty.IsDone());
    EXPECT_FALSE(empty.Step());

    std::string journal;
    CCountingLoad a('a', 5, journal);
    std::vector<IProgressiveLoad*> one = {&a};
    CProgressiveLoadVector list(&one);
    list.Begin();
    list.Step();
    list.End();  // ends the loader in progress
    EXPECT_EQ(journal, "BaSaEa");
    EXPECT_FALSE(list.IsDone());
}
