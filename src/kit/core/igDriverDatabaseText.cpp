// The built-in driver rules, applied before "drivers.ini". Only the "ogl"
// block can match in this system; the Direct3D block is kept so that the
// text documents the rule language for both kinds of back end.
#include "kit/core/igDriverDatabase.h"

namespace {

// The text is a raw string, so quotes and backslashes stand in it unescaped; a closing parenthesis
// followed directly by the word rules and a quote would end it early. By the language's own
// definition >= is a prefix test and no numeric order: a CPU_TYPE that begins with pentium_4 takes
// 1.2 from its own block and does not match the pentium_3 one, and CHIPSET >= 00000200 holds for
// an id that begins with those digits, not for 00000201. A new block therefore needs the prefix of
// the names it is meant to catch.
const char* const kInternalRules = R"rules(; Built-in driver rules.
;
; Each condition compares one property of the machine with a value:
;   KEY = value    the property equals the value (any letter case)
;   KEY >= value   the property begins with the value (any letter case)
; Conditions nest; a SETTINGS block writes its pairs into the graphics
; section when every enclosing condition holds. Later values win.

PLATFORM = dx8
{
    ; Skinning on the processor pays off from these processors on.
    CPU_VENDOR = amd
    {
        CPU_TYPE >= athlon
        {
            SETTINGS
            {
                CPUVertexBlendEfficiency = 1.0
            }
        }
    }
    CPU_VENDOR = intel
    {
        CPU_TYPE >= pentium_3
        {
            SETTINGS
            {
                CPUVertexBlendEfficiency = 1.0
            }
        }
        CPU_TYPE >= pentium_4
        {
            SETTINGS
            {
                CPUVertexBlendEfficiency = 1.2
            }
        }
    }

    ; Direct3D names cards by PCI vendor and device id, eight hex digits.
    VENDOR = 00001002
    {
        CHIPSET >= 00004242
        {
            SETTINGS
            {
                GPUVertexShaderPerfRating = 1.28
                GPUTLPerfRating = 1.2
            }
        }
        CHIPSET >= 00004C42     ; older mobile parts
        {
            SETTINGS
            {
                forceSquareTextures = true
                maxTexStages = 2
            }
        }
    }
    VENDOR = 0000121A
    {
        CHIPSET >= 00000005
        {
            SETTINGS
            {
                maxTexStages = 1
                disableTexCoordSrcCpos = true
            }
        }
    }
    VENDOR = 000010DE
    {
        CHIPSET >= 00000020
        {
            SETTINGS
            {
                disableTexCoordSrcCpos = true
            }
        }
        CHIPSET >= 00000200
        {
            SETTINGS
            {
                GPUVertexShaderPerfRating = 1.5
                GPUTLPerfRating = 1.4
            }
        }
    }

    PLATFORM_VERSION = xbox
    {
        SETTINGS
        {
            CPUVertexBlendEfficiency = 0.2
            GPUVertexShaderPerfRating = 1.5
            GPUTLPerfRating = 1.0
        }
    }
}

PLATFORM = ogl
{
    ; Vertex arrays in these drivers draw garbage or crash.
    VENDOR = Intel
    {
        SETTINGS
        {
            disableVertexArrays = true
        }
    }
    CHIPSET >= RAGE PRO
    {
        SETTINGS
        {
            disableTXADD = true          ; no additive texture environment
            disableVertexArrays = true
        }
    }
    CHIPSET >= Savage2000
    {
        SETTINGS
        {
            cantTexSubImage = true       ; sub-image uploads corrupt textures
        }
    }
    CHIPSET >= Matrox G400
    {
        SETTINGS
        {
            disableVertexArrays = true
        }
    }
    CHIPSET >= 3Dfx/Voodoo3
    {
        SETTINGS
        {
            noVAcolor = true             ; per-vertex colour arrays ignored
            maxTexStages = 1
        }
    }
    PLATFORM_VERSION = 1.2.1
    {
        ; Known good: nothing to change.
    }
}
)rules";

} // namespace

// Gives other files their way to the text, since kInternalRules has internal linkage. The text is
// a constant with static storage, so the pointer is not null, is the same at each call and stays
// valid until the process ends. The caller must neither free it nor write through it; a parser
// that wants to cut the text into pieces has to work on a copy.
const char* igDriverDatabaseGetInternalText()
{
    return kInternalRules;
}
