/*
 * Moves values between the caller and one registry key by way of the object's fixed buffer.
 * getString opens the key, lets queryValue fill _data, _dataType and _dataSize, and closes it
 * again; setString fills the same three fields and has setValue write them. Text is turned from
 * UTF-16 to UTF-8 in queryValue and back in setValue. The object holds at most one key at a time,
 * and queryValue and setValue fail unless openKey or createKey has succeeded first.
 */
#include "kit/core/igWin32Registry.h"

#include "common/base/Utf8.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"
#include "platform/registry/KeyStore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isTextKind(uint32_t kind)
{
    return kind == kRegistryString || kind == kRegistryMultiString;
}

std::u16string wideOf(const char* text)
{
    return text != nullptr ? fromUtf8(text) : std::u16string();
}

void declareFields()
{
    using R = igWin32Registry;
    igMetaObject* cls = R::_Meta;
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_hive", IG_OFFSET(R, _hive)));
    for (auto [name, offset] : { std::pair { "_baseKeyName", IG_OFFSET(R, _baseKeyName) },
             std::pair { "_keyName", IG_OFFSET(R, _keyName) } }) {
        auto* text = igDeclareField<igObjectRefMetaField>(cls, name, offset);
        text->_metaObject = igStringObj::getClassMeta();
        // The name setters and keyPathOf use these strings without a null check, so they depend on
        // the strings being made with the object.
        text->_construct = true;
        cls->appendField(text);
    }
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_dataType", IG_OFFSET(R, _dataType)));
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_dataSize", IG_OFFSET(R, _dataSize)));
}

} // namespace

IG_DEFINE_CLASS(igWin32Registry, igObject, false, &declareFields, nullptr, nullptr)

void igWin32Registry::userConstruct()
{
    _hive = kHiveLocalMachine;
}

void igWin32Registry::userDestruct()
{
    // _key is a plain owning pointer, so a key still open here would leak if it were not closed.
    closeKey();
}

void igWin32Registry::setBaseKeyName(const char* text)
{
    _baseKeyName->set(text);
}

void igWin32Registry::setKeyName(const char* text)
{
    _keyName->set(text);
}

namespace {

// The separator is added even when a name is empty: "Software" and "Kit" give Software\Kit, while
// an empty key name leaves a trailing separator.
std::u16string keyPathOf(const igStringObj* base, const igStringObj* key)
{
    std::string path = base->getBuffer() != nullptr ? base->getBuffer() : "";
    path += '\\';
    if (key->getBuffer() != nullptr)
        path += key->getBuffer();
    return fromUtf8(path);
}

} // namespace

bool igWin32Registry::openKey()
{
    // Closing first means a failed open leaves no key at all, so a later query cannot read from
    // the previous one by mistake.
    closeKey();
    auto* key = new RegistryKey(_hive, keyPathOf(_baseKeyName, _keyName));
    if (key->open(kRegistryAccessRead) != kStatusSuccess) {
        delete key;
        return false;
    }
    _key = key;
    return true;
}

bool igWin32Registry::createKey()
{
    closeKey();
    auto* key = new RegistryKey(_hive, keyPathOf(_baseKeyName, _keyName));
    if (key->create() != kStatusSuccess) {
        delete key;
        return false;
    }
    _key = key;
    return true;
}

bool igWin32Registry::closeKey()
{
    if (_key == nullptr)
        return false;
    delete _key;
    _key = nullptr;
    return true;
}

// The buffer, type and size change only once the value has been read, converted and found to fit;
// a failed query leaves the earlier contents in place.
bool igWin32Registry::queryValue(const char* valueName)
{
    if (_key == nullptr || !_key->isOpen)
        return false;
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    if (_key->handle->readValue(_key->path, wideOf(valueName), kind, data) != platform::StoreResult::ok)
        return false;
    if (isTextKind(kind)) {
        // The division rounds down, so an odd last byte is dropped: 7 bytes give 3 units.
        std::u16string units(data.size() / 2, u'\0');
        if (!units.empty())
            std::memcpy(units.data(), data.data(), units.size() * 2);
        std::string bytes = toUtf8(units);
        data.assign(bytes.begin(), bytes.end());
    }
    // The limit applies to the converted text, not the stored size. 400 ASCII units take 800 bytes
    // in the store but 400 here and fit; 300 units of three-byte characters take 600 there but 900
    // here and are refused.
    if (data.size() > kQueryCapacity)
        return false;
    std::copy(data.begin(), data.end(), _data);
    _dataType = kind;
    _dataSize = static_cast<uint32_t>(data.size());
    return true;
}

bool igWin32Registry::setValue(const char* valueName)
{
    if (_key == nullptr || !_key->isOpen || _dataSize > kDataCapacity)
        return false;
    std::vector<uint8_t> data(_data, _data + _dataSize);
    if (isTextKind(_dataType)) {
        std::u16string units = fromUtf8(std::string_view(reinterpret_cast<const char*>(_data), _dataSize));
        // _dataSize counts UTF-8 bytes, while the store gets two bytes per UTF-16 unit, so 4 units
        // make 8 bytes.
        data.resize(units.size() * 2);
        if (!units.empty())
            std::memcpy(data.data(), units.data(), data.size());
    }
    return _key->handle->writeValue(_key->path, wideOf(valueName), _dataType, data) == platform::StoreResult::ok;
}

bool igWin32Registry::getString(const char* valueName, igStringObj* out, const char* defaultValue, bool storeDefault)
{
    bool found = false;
    if (openKey()) {
        if (queryValue(valueName) && isTextKind(_dataType)) {
            // queryValue lets through at most 511 bytes, so this index stays inside the 512-byte
            // buffer. The NUL ends a text that was stored without one.
            _data[_dataSize] = '\0';
            out->set(reinterpret_cast<const char*>(_data));
            found = true;
        }
        closeKey();
    }
    if (found)
        return true;
    // A value of another kind or one too long also ends up here, and storeDefault then writes over
    // it. A false answer still leaves the default in out.
    out->set(defaultValue);
    return storeDefault && setString(valueName, defaultValue);
}

bool igWin32Registry::setString(const char* valueName, const char* text)
{
    if (!createKey())
        return false;
    const char* source = text != nullptr ? text : "";
    _dataType = kRegistryString;
    // The size includes the NUL. A 600-byte text is capped at 511 bytes, and the line after the
    // copy turns the last of them into the NUL, leaving 510 bytes of text.
    _dataSize = static_cast<uint32_t>(std::min<size_t>(std::strlen(source) + 1, kQueryCapacity));
    std::memcpy(_data, source, _dataSize);
    _data[_dataSize - 1] = '\0';
    bool written = setValue(valueName);
    closeKey();
    return written;
}
