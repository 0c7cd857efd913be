// Work done in small steps across frames, and a list of such loaders run one after the other.
#pragma once

#include <cstddef>
#include <vector>

namespace TAV {

// Driven as Begin once, then Step each frame until IsDone, then End.
class IProgressiveLoad {
public:
    virtual ~IProgressiveLoad() = default;
    virtual void Begin() = 0;
    // One step of work; the result is the loader's own.
    virtual bool Step() = 0;
    virtual bool IsDone() = 0;
    virtual void End() = 0;
};

// Runs the loaders of a list in order, each from Begin to End. The list and its loaders belong
// to the creator and must outlive this object.
class CProgressiveLoadVector : public IProgressiveLoad {
public:
    explicit CProgressiveLoadVector(std::vector<IProgressiveLoad*>* pLoaders) : m_pLoaders(pLoaders) {}

    void Begin() override;
    // Steps the current loader; once it is done, ends it and begins the next (returning true).
    // After the last loader, and before Begin, it does nothing and returns false.
    bool Step() override;
    bool IsDone() override { return m_bDone; }
    void End() override;

private:
    static constexpr size_t npos = size_t(-1);

    std::vector<IProgressiveLoad*>* m_pLoaders;
    size_t m_uCurrent = npos;
    bool m_bDone = false;
};

}  // namespace TAV
