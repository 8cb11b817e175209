#pragma once

#include "base/GAtom.h"

// The keywords of the classic encoding, interned before main and compared by identity.
struct GvKeywords {
    GAtom atomNULL{L"NULL"};
    GAtom atomFields{L"fields"};
    GAtom atomDEF{L"DEF"};
    GAtom atomUSE{L"USE"};
    GAtom atomPROTO{L"PROTO"};
    GAtom atomEXTERNPROTO{L"EXTERNPROTO"};
    GAtom atomROUTE{L"ROUTE"};
    GAtom atomTO{L"TO"};
    GAtom atomIS{L"IS"};
    GAtom atomTRUE{L"TRUE"};
    GAtom atomFALSE{L"FALSE"};
    GAtom atomEventIn{L"eventIn"};
    GAtom atomEventOut{L"eventOut"};
    GAtom atomField{L"field"};
    GAtom atomExposedField{L"exposedField"};
    GAtom atomAT{L"AT"};
    GAtom atomBY{L"BY"};
    GAtom atomScript{L"Script"};
    GAtom atomProtoInstance{L"ProtoInstance"};
    GAtom atomCOMPONENT{L"COMPONENT"};
    GAtom atomEXPORT{L"EXPORT"};
    GAtom atomIMPORT{L"IMPORT"};
    GAtom atomMETA{L"META"};
    GAtom atomPROFILE{L"PROFILE"};
    GAtom atomAS{L"AS"};
    GAtom atomInitializeOnly{L"initializeOnly"};
    GAtom atomInputOnly{L"inputOnly"};
    GAtom atomOutputOnly{L"outputOnly"};
    GAtom atomInputOutput{L"inputOutput"};
};

const GvKeywords& gvKeywords();
