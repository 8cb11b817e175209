#include "platform/xiot/X3DTypes.h"

#include <array>
#include <string>
#include <unordered_map>

#include "platform/xiot/FastInfosetDecoder.h"

namespace xiot {

namespace {

constexpr std::string_view kElementNames[] = {
#include "platform/xiot/X3DElementNames.inc"
};

constexpr std::string_view kAttributeNames[] = {
#include "platform/xiot/X3DAttributeNames.inc"
};

constexpr std::string_view kOlderVocabularyUri = "urn:external-vocabulary";
constexpr std::string_view kVocabularyUri32 = "urn:web3d:x3d:fi-vocabulary-3.2";

// Fast Infoset indexes of the X3D algorithms (the first 31 are Fast Infoset's own).
constexpr int32_t kDeltaZlibIndex = 33;
constexpr int32_t kQuantizedZlibIndex = 34;

template <size_t N>
std::unordered_map<std::string_view, int32_t> indexOf(const std::string_view (&names)[N])
{
    std::unordered_map<std::string_view, int32_t> map;
    for (size_t i = 0; i < N; ++i)
        map.emplace(names[i], static_cast<int32_t>(i));
    return map;
}

template <size_t N>
std::string_view nameAt(const std::string_view (&names)[N], int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < N ? names[id] : std::string_view();
}

int32_t find(const std::unordered_map<std::string_view, int32_t>& map, std::string_view name)
{
    const auto found = map.find(name);
    return found != map.end() ? found->second : -1;
}

// Built once, read only after (static locals are initialised under the language's own lock).
const std::unordered_map<std::string_view, int32_t>& elementIds()
{
    static const auto map = indexOf(kElementNames);
    return map;
}

const std::unordered_map<std::string_view, int32_t>& attributeIds()
{
    static const auto map = indexOf(kAttributeNames);
    return map;
}

const FiVocabulary& x3dVocabulary()
{
    static const FiVocabulary vocabulary = [] {
        FiVocabulary v;
        v.elementNames.assign(std::begin(kElementNames), std::end(kElementNames));
        v.attributeNames.assign(std::begin(kAttributeNames), std::end(kAttributeNames));
        return v;
    }();
    return vocabulary;
}

}  // namespace

std::string_view X3DTypes::getElementByID(int32_t id)
{
    return nameAt(kElementNames, id);
}

std::string_view X3DTypes::getAttributeByID(int32_t id)
{
    return nameAt(kAttributeNames, id);
}

int32_t X3DTypes::getElementID(std::string_view name)
{
    return find(elementIds(), name);
}

int32_t X3DTypes::getAttributeID(std::string_view name)
{
    return find(attributeIds(), name);
}

int32_t X3DTypes::elementCount()
{
    return static_cast<int32_t>(std::size(kElementNames));
}

int32_t X3DTypes::attributeCount()
{
    return static_cast<int32_t>(std::size(kAttributeNames));
}

const FiVocabulary* X3DTypes::vocabulary(std::string_view uri)
{
    if (uri == kVocabularyUri || uri == kVocabularyUri32 || uri == kOlderVocabularyUri)
        return &x3dVocabulary();
    return nullptr;
}

X3DAlgorithm X3DTypes::algorithm(std::string_view uri, int32_t index)
{
    const int32_t shift = uri == kOlderVocabularyUri ? 1 : 0;
    if (index == kDeltaZlibIndex + shift)
        return X3DAlgorithm::kDeltaZlibIntArray;
    if (index == kQuantizedZlibIndex + shift)
        return X3DAlgorithm::kQuantizedZlibFloatArray;
    return X3DAlgorithm::kNone;
}

int32_t X3DTypes::algorithmIndex(X3DAlgorithm algorithm)
{
    switch (algorithm) {
    case X3DAlgorithm::kDeltaZlibIntArray:
        return kDeltaZlibIndex;
    case X3DAlgorithm::kQuantizedZlibFloatArray:
        return kQuantizedZlibIndex;
    default:
        return 0;
    }
}

}  // namespace xiot
