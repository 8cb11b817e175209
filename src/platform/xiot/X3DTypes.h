#pragma once

// The vocabulary of binary X3D: element and attribute names with their fixed ids (counted from 0), the
// X3D encoding algorithms and the external vocabularies a document may name.

#include <cstdint>
#include <string_view>

namespace xiot {

struct FiVocabulary;

enum class X3DAlgorithm : int32_t {
    kNone = 0,
    kDeltaZlibIntArray,
    kQuantizedZlibFloatArray,
};

class X3DTypes {
public:
    static constexpr std::string_view kVocabularyUri = "urn:web3d:x3d:fi-vocabulary-3.3";

    static constexpr int32_t kDEF = 0;
    static constexpr int32_t kAccessType = 55;
    static constexpr int32_t kContent = 90;
    static constexpr int32_t kType = 304;
    static constexpr int32_t kRoute = 13;
    static constexpr int32_t kConnect = 140;
    static constexpr int32_t kField = 141;

    // Empty past the table.
    static std::string_view getElementByID(int32_t id);
    static std::string_view getAttributeByID(int32_t id);
    // -1 for names the vocabulary lacks.
    static int32_t getElementID(std::string_view name);
    static int32_t getAttributeID(std::string_view name);
    static int32_t elementCount();
    static int32_t attributeCount();

    // The tables a document naming this URI starts with; null for a URI that is not X3D's.
    static const FiVocabulary* vocabulary(std::string_view uri);
    // The X3D algorithm a document of that vocabulary writes at a Fast Infoset algorithm index (1 to 256).
    // Documents naming the older "urn:external-vocabulary" number the X3D algorithms one further on.
    static X3DAlgorithm algorithm(std::string_view uri, int32_t index);
    // The index this system writes an algorithm at.
    static int32_t algorithmIndex(X3DAlgorithm algorithm);
};

}  // namespace xiot
