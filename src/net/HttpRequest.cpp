/*
 * Holds the data of an HTTP exchange and chooses the client that performs it. createHttpServer
 * makes sure the client types are registered, picks one by name or from the settings, and lets it
 * build the connection. A request collects checked header lines and reference-counted bodies, goes
 * out through send and comes back through its completion, which fetch turns into a blocking wait.
 * Separate helpers fold HTTP codes into Status values, percent-encode URL text and look up IPv4
 * addresses. The type registry is shared between threads under one mutex.
 */
#include "net/HttpRequest.h"

#include "net/NetSettings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <semaphore>

// ---- StringList -------------------------------------------------------------

Status StringList::set(size_t index, std::string_view text, size_t length)
{
    if (index > _lines.size() || text.empty())
        return kErrInvalidArgument;
    // The copy is made before the vector changes, so text may point into a line of this same list.
    // A length beyond the text is cut to it: "abc" with length 9 stores three characters.
    std::string line(text.substr(0, length ? std::min(length, text.size()) : text.size()));
    if (index == _lines.size())
        _lines.push_back(std::move(line));
    else
        _lines[index] = std::move(line);
    return kStatusSuccess;
}

Status StringList::remove(size_t index)
{
    if (index >= _lines.size())
        return kErrInvalidArgument;
    _lines.erase(_lines.begin() + ptrdiff_t(index));
    return kStatusSuccess;
}

// ---- HttpRequest ------------------------------------------------------------

HttpRequest::HttpRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue)
    : _verb(verb)
    , _url(url)
    , _userValue(userValue)
{
}

HttpRequest::~HttpRequest()
{
    replaceBody(_requestBody, nullptr);
    replaceBody(_responseBody, nullptr);
}

void HttpRequest::replaceBody(MemoryBlock*& slot, MemoryBlock* body)
{
    // The new reference is taken before the old one is dropped; otherwise setting the block
    // already in the slot could free it when the slot held the last reference.
    if (body)
        body->addRef();
    if (slot)
        slot->release();
    slot = body;
}

void HttpRequest::setCompletion(HttpCompletion* completion, uintptr_t data)
{
    _completion = completion;
    _completionData = data;
}

void HttpRequest::complete()
{
    if (_completion)
        _completion->onComplete(this, _completionData);
}

Status HttpRequest::addRequestHeader(std::string_view line)
{
    // At least one character must precede the CR LF, since a bare CR LF would end the header block
    // early and turn later lines into body.
    if (line.size() < 3 || line.substr(line.size() - 2) != "\r\n"
        || net::hasLineBreakOrNul(line.substr(0, line.size() - 2)))
        return kErrInvalidArgument;
    return _requestHeaders.append(line);
}

namespace {

// Index of the first request line starting with name (letter case ignored), or -1.
ptrdiff_t findHeader(const StringList& lines, std::string_view name)
{
    for (size_t i = 0; i < lines.count(); ++i)
        if (net::startsWithNoCase(*lines.get(i), name))
            return ptrdiff_t(i);
    return -1;
}

// Header text must stay on its line; cookie text must also stay inside its quotes.
std::optional<std::string> headerText(std::u16string_view text, bool inQuotes)
{
    if (net::hasLineBreakOrNul(text) || (inQuotes && text.find(u'"') != std::u16string_view::npos))
        return std::nullopt;
    return net::toLatin1(text);
}

} // namespace

Status HttpRequest::setCacheControl(std::u16string_view value)
{
    std::optional<std::string> text = headerText(value, false);
    if (!text)
        return kErrInvalidArgument;
    std::string line = "Cache-Control: " + *text + "\r\n";
    ptrdiff_t found = findHeader(_requestHeaders, "Cache-Control");
    return found >= 0 ? _requestHeaders.set(size_t(found), line) : _requestHeaders.append(line);
}

Status HttpRequest::addCookie(std::u16string_view name, std::u16string_view value)
{
    std::optional<std::string> nameText = headerText(name, true);
    std::optional<std::string> valueText = headerText(value, true);
    // The name stands unquoted, so characters that would end it or start another pair are refused;
    // the quoted value may hold them.
    if (!nameText || !valueText || nameText->empty() || nameText->find_first_of("=; ,") != std::string::npos)
        return kErrInvalidArgument;
    ptrdiff_t found = findHeader(_requestHeaders, "Cookie");
    std::string line = found >= 0 ? *_requestHeaders.get(size_t(found)) : "Cookie: $Version=\"0\"\r\n";
    line.resize(line.size() - 2); // every stored request line ends in CR LF
    // The first pair a=1 gives Cookie: $Version="0"; a="1" and a following b=2 extends the same
    // line to Cookie: $Version="0"; a="1"; b="2".
    line += "; " + *nameText + "=\"" + *valueText + "\"\r\n";
    return found >= 0 ? _requestHeaders.set(size_t(found), line) : _requestHeaders.append(line);
}

// ---- mwHttpServer -----------------------------------------------------------

namespace {

class BlockingCompletion final : public HttpCompletion {
public:
    void onComplete(HttpRequest*, uintptr_t) override { _done.release(); }
    void wait() { _done.acquire(); }

private:
    std::binary_semaphore _done { 0 };
};

} // namespace

Status mwHttpServer::fetch(HttpRequest* request)
{
    BlockingCompletion completion;
    // The connection releases one reference after completing, so it gets one of its own, and the
    // caller's keeps the request alive for getStatus. When send refuses, nothing was taken and the
    // extra reference is dropped here.
    request->addRef();
    Status status = send(request, &completion, 0);
    if (status != kStatusSuccess) {
        request->release();
        return status;
    }
    completion.wait();
    return request->getStatus();
}

MemoryBlock* mwHttpServer::allocateBody(HttpRequest* request, size_t size)
{
    MemoryBlock* block = _allocator ? _allocator->allocate(request, size) : newHttpBuffer(size);
    // An allocator's block is accepted only when it can hold the whole body, as the receiver
    // writes size bytes into it; a larger one passes with its size field unchanged.
    if (block && (!block->data || block->size < size)) {
        block->release();
        block = nullptr;
    }
    return block;
}

MemoryBlock* newHttpBuffer(size_t size)
{
    static BoundaryTagHeap* heap = new BoundaryTagHeap(nullptr); // over the shared pages, kept for the process
    return newHeapBuffer(heap, size);
}

MemoryBlock* newHeapBuffer(BoundaryTagHeap* heap, size_t size)
{
    constexpr size_t kAlignment = 16;
    // Zero bytes are requested as one, so an empty body still gets a real buffer; the size field
    // is then set back to 0.
    MemoryBlock* block = new MemoryBlock(heap, size ? size : 1, kAlignment);
    if (block && !block->data) {
        block->release();
        return nullptr;
    }
    if (block)
        block->size = size;
    return block;
}

// ---- Type registry ----------------------------------------------------------

namespace {

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<HttpServerType*>& registeredTypes()
{
    // The vector is complete before the constructor of the first registered type ends, so at exit
    // it is destroyed after a type held in a function static, whose destructor still searches it.
    static std::vector<HttpServerType*> types;
    return types;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace

// Defined by the two clients.
void registerInternalServerType();
void registerWinInetServerType();

HttpServerType::HttpServerType(std::u16string_view name)
    : _name(name)
{
    std::lock_guard guard(registryLock());
    registeredTypes().push_back(this);
}

HttpServerType::~HttpServerType()
{
    std::lock_guard guard(registryLock());
    auto& types = registeredTypes();
    types.erase(std::remove_if(types.begin(), types.end(), [&](HttpServerType* type) { return type->_name == _name; }),
        types.end());
}

void registerHttpServerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Registration order is list order: unless another type was registered earlier, the socket
        // client gets index 0, the fallback of selectHttpServerType.
        registerInternalServerType();
        registerWinInetServerType();
    });
}

int selectHttpServerType(
    const std::vector<std::u16string>& registered, const char16_t* typeName, std::u16string& httpLibrary, bool secure)
{
    if (registered.empty())
        return -1;
    auto find = [&](std::u16string_view name) {
        auto it = std::find(registered.begin(), registered.end(), name);
        return it == registered.end() ? -1 : int(it - registered.begin());
    };
    // A type named by the caller must match letter for letter; httpLibrary and secure are not
    // consulted, and an unknown name gives -1 instead of the fallback.
    if (typeName)
        return find(typeName);
    if (httpLibrary.empty())
        httpLibrary = u"wininet";
    // With the socket client at 0 and the libcurl client at 1, a library of "WININET" gives 1;
    // "other" gives 0, which becomes 1 when secure is set.
    int chosen = find(equalsNoCase(httpLibrary, u"wininet") ? kWinInetServerTypeName : kInternalServerTypeName);
    // The socket client speaks no TLS: a secure connection goes to the client that does.
    if (secure && chosen >= 0 && registered[size_t(chosen)] == kInternalServerTypeName
        && find(kWinInetServerTypeName) >= 0)
        chosen = find(kWinInetServerTypeName);
    return chosen >= 0 ? chosen : 0;
}

mwHttpServer* createHttpServer(
    std::u16string_view host, uint16_t port, BufferAllocator* allocator, const char16_t* typeName)
{
    registerHttpServerTypes();
    HttpServerType* type = nullptr;
    {
        // The lock covers both the name list and the lookup by index, as a change in between could
        // shift the entries. It is released before create, so building a connection does not hold
        // up the registry.
        std::lock_guard guard(registryLock());
        std::vector<std::u16string> names;
        for (HttpServerType* registered : registeredTypes())
            names.push_back(registered->getName());
        HttpSettings settings = getHttpSettings();
        std::u16string library = settings.httpLibrary;
        int index = selectHttpServerType(names, typeName, library, settings.secure);
        if (!typeName)
            defaultHttpLibrary(library);
        if (index < 0)
            return nullptr;
        type = registeredTypes()[size_t(index)];
    }
    return type->create(host, port, allocator);
}

// ---- Helpers ----------------------------------------------------------------

Status foldHttpStatus(uint32_t httpStatus)
{
    if (httpStatus == 200)
        return kStatusSuccess;
    // 404 is 0x194 and becomes 0xE0020194; 304 becomes 0x20020130. A 201 gives 0x200200C9, which
    // is not kStatusSuccess, so a comparison with success accepts 200 alone.
    uint32_t code = httpStatus & 0xFFFF;
    return httpStatus < 400 ? makeStatus(0, kCategoryHttp, code) : makeStatus(3, kCategoryHttp, code);
}

namespace {

enum class CharClass : uint8_t { Invalid, Plain, Encoded, Reserved };

CharClass classify(unsigned c)
{
    if (c < 32 || c >= 127)
        return CharClass::Invalid;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return CharClass::Plain;
    if (std::strchr("!$()*-.", int(c)))
        return CharClass::Plain;
    if (std::strchr(" \"[]\\^`{}|~", int(c)))
        return CharClass::Encoded;
    return CharClass::Reserved; // # % & ' + , / : ; = ? @ < > _
}

template <typename Char>
std::optional<std::basic_string<Char>> encode(std::basic_string_view<Char> text, bool keepReserved)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The first pass rejects bad characters and counts the output, so refused text builds nothing
    // and out is reserved at its final size: "a b" counts 1 + 3 + 1 = 5 for "a%20b".
    size_t length = 0;
    for (Char c : text) {
        CharClass kind = classify(unsigned(std::make_unsigned_t<Char>(c)));
        if (kind == CharClass::Invalid)
            return std::nullopt;
        length += kind == CharClass::Plain || (kind == CharClass::Reserved && keepReserved) ? 1 : 3;
    }
    std::basic_string<Char> out;
    out.reserve(length);
    for (Char c : text) {
        unsigned code = unsigned(std::make_unsigned_t<Char>(c));
        CharClass kind = classify(code);
        // The percent sign is itself reserved: with keepReserved an existing "%20" passes
        // unchanged, without it the same text becomes "%2520".
        if (kind == CharClass::Plain || (kind == CharClass::Reserved && keepReserved)) {
            out.push_back(c);
        } else {
            out.push_back(Char('%'));
            out.push_back(Char(kHex[code >> 4]));
            out.push_back(Char(kHex[code & 15]));
        }
    }
    return out;
}

} // namespace

std::optional<std::u16string> percentEncode(std::u16string_view text, bool keepReserved)
{
    return encode(text, keepReserved);
}

std::optional<std::string> percentEncodeNarrow(std::string_view text, bool keepReserved)
{
    return encode(text, keepReserved);
}

Status resolveHostAddress(const char* host, uint16_t port, sockaddr_in* address)
{
    if (!host || !*host || !address)
        return kErrInvalidArgument;
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = port;
    if (std::strspn(host, "0123456789.") == std::strlen(host))
        return inet_pton(AF_INET, host, &address->sin_addr) == 1 ? kStatusSuccess : kErrHostnameInvalid;
    addrinfo hints {};
    // The IPv4 hint is what makes the cast to sockaddr_in below valid. Only the first result's
    // address is copied, so the port set above stays.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return kErrHostnameInvalid;
    address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return kStatusSuccess;
}

Status resolveHostAddressW(std::u16string_view host, uint16_t port, sockaddr_in* address)
{
    std::string narrow;
    for (char16_t c : host) {
        // A NUL inside the view would cut the name at c_str(), and only its first part would be
        // resolved; it is refused along with non-ASCII text.
        if (c >= 128 || c == 0)
            return kErrInvalidArgument;
        narrow.push_back(char(c));
    }
    return resolveHostAddress(narrow.c_str(), port, address);
}
