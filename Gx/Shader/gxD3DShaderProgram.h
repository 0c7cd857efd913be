// What the two Direct3D shader programs share: parameters found by name with their sizes, and the compiler's report of the last failed compilation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Shader/gxShaderProgram.h"
#include "Tav/Core/crStrID.h"

namespace GX {

// The base of the Direct3D 9 and Direct3D 11 programs. Parameter handles count from 1 in the
// order of the program's parameter table, whose names m_Names holds.
class D3DShaderProgram : public ShaderProgram {
public:
    // 0 for a name the program lacks; *pnSize (when given) the parameter's size as its back end
    // counts it.
    int32_t GetParameter(TAV::StrID name, int32_t* pnSize) override
    {
        for (size_t i = 0; i < m_Names.size(); ++i)
            if (m_Names[i] == name) {
                if (pnSize)
                    *pnSize = ParameterSize(i);
                return int32_t(i + 1);
            }
        return 0;
    }
    // The compiler's messages of the last failed compilation.
    const std::string& GetCompileReport() const { return m_sReport; }

protected:
    // The size GetParameter answers for the parameter at uIndex of the table.
    virtual int32_t ParameterSize(size_t uIndex) const = 0;

    std::vector<TAV::StrID> m_Names;
    std::string m_sReport;
};

}  // namespace GX
