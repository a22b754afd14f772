#include "libsysbase/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace json {

// ---------------------------------------------------------------- elements

// An array or an object, the values an element keeps on the heap.
struct UnknownElement::Imp {
    virtual ~Imp() = default;
    virtual Imp* clone() const = 0;
    virtual bool equals(const Imp& other) const = 0;
};

template <typename T>
struct TypeOf;
template <>
struct TypeOf<Null> {
    static constexpr Type value = Type::Null;
};
template <>
struct TypeOf<Boolean> {
    static constexpr Type value = Type::Boolean;
};
template <>
struct TypeOf<Number> {
    static constexpr Type value = Type::Number;
};
template <>
struct TypeOf<String> {
    static constexpr Type value = Type::String;
};
template <>
struct TypeOf<Array> {
    static constexpr Type value = Type::Array;
};
template <>
struct TypeOf<Object> {
    static constexpr Type value = Type::Object;
};

template <typename T>
struct UnknownElement::ImpOf : UnknownElement::Imp {
    ImpOf() = default;
    explicit ImpOf(const T& v) : value(v) {}
    explicit ImpOf(T&& v) : value(std::move(v)) {}
    Imp* clone() const override { return new ImpOf<T>(value); }
    // Called for two elements of the same type only.
    bool equals(const Imp& other) const override { return static_cast<const ImpOf<T>&>(other).value == value; }
    T value;
};

namespace {

bool onHeap(Type type) { return type == Type::Array || type == Type::Object; }

// A null holds nothing: every null element answers the same empty value.
Null& sharedNull()
{
    static Null null;
    return null;
}

}  // namespace

template <typename T>
T& UnknownElement::held()
{
    if constexpr (std::is_same_v<T, Null>)
        return sharedNull();
    else if constexpr (std::is_same_v<T, Boolean>)
        return m_boolean;
    else if constexpr (std::is_same_v<T, Number>)
        return m_number;
    else if constexpr (std::is_same_v<T, String>)
        return m_string;
    else
        return static_cast<ImpOf<T>*>(m_imp)->value;
}

template <typename T>
const T& UnknownElement::held() const
{
    return const_cast<UnknownElement*>(this)->held<T>();
}

// The inline destructor skips release() for the types below String.
static_assert(Type::Null < Type::String && Type::Boolean < Type::String && Type::Number < Type::String &&
                  Type::Array > Type::String && Type::Object > Type::String,
              "only strings, arrays and objects hold what release() frees");

void UnknownElement::release() noexcept
{
    if (m_type == Type::String)
        m_string.~String();
    else if (onHeap(m_type))
        delete m_imp;
    m_type = Type::Null;
    m_imp = nullptr;
}

void UnknownElement::takeFrom(UnknownElement& other) noexcept
{
    switch (other.m_type) {
    case Type::Null:
        m_imp = nullptr;
        break;
    case Type::Boolean:
        new (&m_boolean) Boolean(other.m_boolean);
        break;
    case Type::Number:
        new (&m_number) Number(other.m_number);
        break;
    case Type::String:
        new (&m_string) String(std::move(other.m_string));
        other.m_string.~String();
        break;
    case Type::Array:
    case Type::Object:
        m_imp = other.m_imp;
        break;
    }
    m_type = other.m_type;
    // A moved-from element stays a valid null.
    other.m_type = Type::Null;
    other.m_imp = nullptr;
}

UnknownElement::UnknownElement() : m_type(Type::Null), m_imp(nullptr) {}
UnknownElement::UnknownElement(const UnknownElement& other) : m_type(Type::Null), m_imp(nullptr)
{
    switch (other.m_type) {
    case Type::Null:
        break;
    case Type::Boolean:
        new (&m_boolean) Boolean(other.m_boolean);
        break;
    case Type::Number:
        new (&m_number) Number(other.m_number);
        break;
    case Type::String:
        new (&m_string) String(other.m_string);
        break;
    case Type::Array:
    case Type::Object:
        m_imp = other.m_imp->clone();
        break;
    }
    m_type = other.m_type;
}
UnknownElement::UnknownElement(UnknownElement&& other) noexcept : m_type(Type::Null), m_imp(nullptr)
{
    takeFrom(other);
}
UnknownElement::UnknownElement(const Null&) : m_type(Type::Null), m_imp(nullptr) {}
UnknownElement::UnknownElement(const Boolean& v) : m_type(Type::Boolean), m_boolean(v) {}
UnknownElement::UnknownElement(const Number& v) : m_type(Type::Number), m_number(v) {}
UnknownElement::UnknownElement(const String& v) : m_type(Type::String), m_string(v) {}
UnknownElement::UnknownElement(const Array& v) : m_type(Type::Array), m_imp(new ImpOf<Array>(v)) {}
UnknownElement::UnknownElement(const Object& v) : m_type(Type::Object), m_imp(new ImpOf<Object>(v)) {}
UnknownElement::UnknownElement(String&& v) : m_type(Type::String), m_string(std::move(v)) {}
UnknownElement::UnknownElement(Array&& v) : m_type(Type::Array), m_imp(new ImpOf<Array>(std::move(v))) {}
UnknownElement::UnknownElement(Object&& v) : m_type(Type::Object), m_imp(new ImpOf<Object>(std::move(v))) {}
UnknownElement::UnknownElement(bool v) : UnknownElement(Boolean(v)) {}
UnknownElement::UnknownElement(int v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(unsigned int v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(unsigned long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(long long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(unsigned long long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(double v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(const char* v) : UnknownElement(String(v)) {}
UnknownElement::UnknownElement(const std::string& v) : UnknownElement(String(v)) {}
UnknownElement::UnknownElement(std::string&& v) : UnknownElement(String(std::move(v))) {}

UnknownElement& UnknownElement::operator=(const UnknownElement& other)
{
    if (this != &other) {
        // Copy first: other may live inside this element.
        UnknownElement copy(other);
        release();
        takeFrom(copy);
    }
    return *this;
}

UnknownElement& UnknownElement::operator=(UnknownElement&& other) noexcept
{
    if (this != &other) {
        // Taken first: other may live inside this element.
        UnknownElement taken(std::move(other));
        release();
        takeFrom(taken);
    }
    return *this;
}

template <typename T>
bool UnknownElement::is() const
{
    return m_type == TypeOf<T>::value;
}

template <typename T>
T& UnknownElement::ConvertTo()
{
    if (m_type != TypeOf<T>::value) {
        if constexpr (std::is_same_v<T, Null>) {
            release();
        } else if constexpr (std::is_same_v<T, Boolean> || std::is_same_v<T, Number> || std::is_same_v<T, String>) {
            release();
            new (&held<T>()) T();
            m_type = TypeOf<T>::value;
        } else {
            Imp* made = new ImpOf<T>();
            release();
            m_imp = made;
            m_type = TypeOf<T>::value;
        }
    }
    return held<T>();
}

template <typename T>
const T& UnknownElement::CastTo() const
{
    if (m_type != TypeOf<T>::value) throw Exception("Bad cast");
    return held<T>();
}

#define JSON_INSTANTIATE(T)                      \
    template bool UnknownElement::is<T>() const; \
    template T& UnknownElement::ConvertTo<T>();  \
    template const T& UnknownElement::CastTo<T>() const;
JSON_INSTANTIATE(Null)
JSON_INSTANTIATE(Boolean)
JSON_INSTANTIATE(Number)
JSON_INSTANTIATE(String)
JSON_INSTANTIATE(Array)
JSON_INSTANTIATE(Object)
#undef JSON_INSTANTIATE

UnknownElement& UnknownElement::operator[](const std::string& name) { return ConvertTo<Object>()[name]; }

UnknownElement& UnknownElement::operator[](const char* name) { return ConvertTo<Object>()[name]; }

const UnknownElement& UnknownElement::operator[](const std::string& name) const { return CastTo<Object>()[name]; }

UnknownElement& UnknownElement::operator[](std::size_t index) { return ConvertTo<Array>()[index]; }

const UnknownElement& UnknownElement::operator[](std::size_t index) const { return CastTo<Array>()[index]; }

bool UnknownElement::operator==(const UnknownElement& other) const
{
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case Type::Null: return true;
    case Type::Boolean: return m_boolean == other.m_boolean;
    case Type::Number: return m_number == other.m_number;
    case Type::String: return m_string == other.m_string;
    default: return m_imp->equals(*other.m_imp);
    }
}

// ------------------------------------------------------------------- arrays

Array::iterator Array::Insert(const UnknownElement& element)
{
    m_elements.push_back(element);
    return m_elements.end() - 1;
}

Array::iterator Array::Insert(UnknownElement&& element)
{
    m_elements.push_back(std::move(element));
    return m_elements.end() - 1;
}

Array::iterator Array::Insert(const UnknownElement& element, iterator where)
{
    return m_elements.insert(where, element);
}

Array::iterator Array::Erase(iterator where) { return m_elements.erase(where); }

void Array::Resize(std::size_t size) { m_elements.resize(size); }

UnknownElement& Array::operator[](std::size_t index)
{
    if (index >= m_elements.size()) m_elements.resize(index + 1);
    return m_elements[index];
}

const UnknownElement& Array::operator[](std::size_t index) const
{
    if (index >= m_elements.size()) throw Exception("Array out of bounds");
    return m_elements[index];
}

// ------------------------------------------------------------------ objects

Object::iterator Object::Find(const std::string& name)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->name == name) return it;
    return m_members.end();
}

Object::const_iterator Object::Find(const std::string& name) const
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->name == name) return it;
    return m_members.end();
}

Object::iterator Object::Insert(const Member& member) { return Insert(member, m_members.end()); }

Object::iterator Object::Insert(const Member& member, iterator where)
{
    if (Find(member.name) != m_members.end()) throw Exception("Object member already exists: " + member.name);
    return m_members.insert(where, member);
}

Object::iterator Object::Erase(iterator where) { return m_members.erase(where); }

namespace {

// Answers are built member by member: room for the first few members at
// once spares the small objects their regrowth.
const std::size_t FIRST_MEMBERS = 8;

}  // namespace

UnknownElement& Object::operator[](const std::string& name)
{
    auto it = Find(name);
    if (it != m_members.end()) return it->element;
    if (m_members.capacity() == 0) m_members.reserve(FIRST_MEMBERS);
    m_members.emplace_back(name);
    return m_members.back().element;
}

UnknownElement& Object::operator[](const char* name)
{
    const std::string_view wanted(name);
    for (Member& member : m_members)
        if (member.name == wanted) return member.element;
    if (m_members.capacity() == 0) m_members.reserve(FIRST_MEMBERS);
    m_members.emplace_back(std::string(wanted));
    return m_members.back().element;
}

const UnknownElement& Object::operator[](const std::string& name) const
{
    auto it = Find(name);
    if (it == m_members.end()) throw Exception("Object member not found: " + name);
    return it->element;
}

// ------------------------------------------------------------------- reader

namespace {

// Builds elements from parser events. Each top-level member is assembled
// apart and attached once complete, so a syntax error leaves exactly the
// members finished before it.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(Object* target) : m_target(target) {}

    bool null() override { return value(UnknownElement()); }
    bool boolean(bool v) override { return value(Boolean(v)); }
    bool number_integer(number_integer_t v) override { return value(Number(static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return value(Number(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override { return value(Number(v)); }
    bool string(string_t& v) override { return value(String(v)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Object()); }
    bool start_array(std::size_t) override { return open(Array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override
    {
        m_keys.back() = k;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        m_error = ex.what();
        m_position = position;
        return false;
    }

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    std::size_t position() const { return m_position; }
    UnknownElement& root() { return m_root; }
    std::size_t consumed() const { return m_consumed; }

private:
    bool fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    bool open(const UnknownElement& container)
    {
        if (m_stack.size() >= Reader::MAX_DEPTH)
            return fail("nesting deeper than " + std::to_string(Reader::MAX_DEPTH) + " levels");
        m_stack.push_back(container);
        m_keys.emplace_back();
        return true;
    }

    bool close()
    {
        UnknownElement done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        if (m_stack.empty()) {
            // The top level itself closed. Its members were attached as
            // they finished, so only a top level of another kind is left.
            if (!m_target || !done.is<Object>()) m_root = std::move(done);
            return true;
        }
        return value(std::move(done));
    }

    bool value(UnknownElement v)
    {
        ++m_consumed;
        if (m_stack.empty()) {
            m_root = std::move(v);
            return true;
        }
        UnknownElement& parent = m_stack.back();
        if (parent.is<Array>()) {
            static_cast<Array&>(parent).Insert(v);
        } else if (m_target && m_stack.size() == 1) {
            (*m_target)[m_keys.back()] = std::move(v);
        } else {
            static_cast<Object&>(parent)[m_keys.back()] = std::move(v);
        }
        return true;
    }

    Object* m_target;
    std::vector<UnknownElement> m_stack;
    std::vector<std::string> m_keys;
    UnknownElement m_root;
    std::string m_error;
    std::size_t m_position = 0;
    std::size_t m_consumed = 0;
};

void parse(std::istream& in, Builder& builder)
{
    const std::streampos start = in.tellg();
    nlohmann::json::sax_parse(in, &builder);
    if (!builder.failed()) return;
    std::size_t position = builder.position();
    if (position == 0 && start != std::streampos(-1)) {
        // Our own refusals (depth) come without a position from the
        // parser: take how far it read.
        const std::streampos now = in.tellg();
        if (now != std::streampos(-1)) position = static_cast<std::size_t>(now - start);
    }
    throw ParseException("JSON parse error at position " + std::to_string(position) + ": " + builder.error(), position);
}

}  // namespace

void Reader::Read(Object& object, std::istream& in)
{
    // Only an object at the top level has members to merge; the builder
    // learns that from the first event, so other kinds add nothing.
    Builder builder(&object);
    parse(in, builder);
}

void Reader::Read(Object& object, const std::string& text)
{
    std::istringstream in(text);
    Read(object, in);
}

void Reader::Read(UnknownElement& element, std::istream& in)
{
    Builder builder(nullptr);
    parse(in, builder);
    element = std::move(builder.root());
}

namespace {

// The length of the UTF-8 sequence that starts at bytes[i] (a byte of
// 0x80 or more), 0 where the bytes there are no valid sequence: a stray
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a sequence cut short.
std::size_t utf8Sequence(const char* bytes, std::size_t size, std::size_t i)
{
    const auto at = [&](std::size_t k) { return i + k < size ? static_cast<unsigned char>(bytes[i + k]) : 0u; };
    const unsigned lead = at(0);
    const auto follows = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return at(k) >= low && at(k) <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
    if (lead == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
    if (lead == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
    if (lead >= 0xE1 && lead <= 0xEF) return follows(1) && follows(2) ? 3 : 0;
    if (lead == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
    if (lead == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

// The \u00XX form of one byte: its Latin-1 character.
void latin1Escape(unsigned char c, char form[7])
{
    const char digits[] = "0123456789abcdef";
    form[0] = '\\';
    form[1] = 'u';
    form[2] = '0';
    form[3] = '0';
    form[4] = digits[c >> 4];
    form[5] = digits[c & 0xF];
    form[6] = '\0';
}

}  // namespace

void Reader::ReadWritten(Object& object, const std::string& text)
{
    try {
        Read(object, text);
        return;
    } catch (const Exception&) {
    }
    std::string mended;
    mended.reserve(text.size() + text.size() / 8);
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            if (c == '"') inString = true;
            mended.push_back(text[i]);
            continue;
        }
        if (c == '\\' && i + 1 < text.size()) {
            mended.push_back(text[i]);
            mended.push_back(text[++i]);
            continue;
        }
        if (c == '"') inString = false;
        std::size_t length = c < 0x80 ? 1 : utf8Sequence(text.data(), text.size(), i);
        if (c >= 0x20 && length != 0) {
            mended.append(text, i, length);
            i += length - 1;
            continue;
        }
        char form[7];
        latin1Escape(c, form);
        mended.append(form, 6);
    }
    object = Object();
    Read(object, mended);
}

// ------------------------------------------------------------------- writer

namespace {

// The \u00XX form of each byte below 0x20.
struct Escapes {
    char control[0x20][7] = {};
    constexpr Escapes()
    {
        const char digits[] = "0123456789abcdef";
        for (unsigned c = 0; c < 0x20; ++c) {
            const char form[7] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF], '\0'};
            for (unsigned k = 0; k < 7; ++k) control[c][k] = form[k];
        }
    }
};
constexpr Escapes ESCAPES;

// The escape of a byte below 0x80 the writer escapes: the short forms JSON
// has, and \u00XX for every other byte below 0x20, so that a strict parser
// takes every answer; null for every other byte, which passes as it is.
const char* escapeOf(char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return static_cast<unsigned char>(c) < 0x20 ? ESCAPES.control[static_cast<unsigned char>(c)] : nullptr;
    }
}

// Which bytes escapeOf escapes, looked up per byte: nearly every text of an
// answer has none of them.
struct EscapedBytes {
    bool escaped[256] = {};
    constexpr EscapedBytes()
    {
        for (unsigned c = 0; c < 0x20; ++c) escaped[c] = true;
        // Bytes from 0x80 are looked at: only a whole UTF-8 sequence passes.
        for (unsigned c = 0x80; c < 0x100; ++c) escaped[c] = true;
        escaped[static_cast<unsigned char>('"')] = true;
        escaped[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapedBytes ESCAPED_BYTES;

// The text being written, grown in large steps and filled through a raw
// pointer: appending each brace, separator and tab run to a string checked
// its room and length at every call, which cost more than the bytes. The
// string holds the text written so far plus unused room, cut off when the
// sink goes.
class Sink {
public:
    explicit Sink(std::string& out) : m_out(out), m_used(out.size()) {}
    ~Sink() { m_out.resize(m_used); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Room for n more bytes, to be claimed with claim().
    char* room(std::size_t n)
    {
        if (m_out.size() - m_used < n) grow(n);
        return &m_out[m_used];
    }
    void claim(std::size_t n) { m_used += n; }

    void put(char c)
    {
        *room(1) = c;
        ++m_used;
    }
    void put(const char* bytes, std::size_t n)
    {
        std::memcpy(room(n), bytes, n);
        m_used += n;
    }
    template <std::size_t N>
    void put(const char (&literal)[N])
    {
        put(literal, N - 1);
    }

private:
    void grow(std::size_t n)
    {
        const std::size_t wanted = m_used + n;
        m_out.resize(std::max({wanted, 2 * m_out.size(), std::size_t(256)}));
    }

    std::string& m_out;
    std::size_t m_used;
};

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether eight bytes may hold a byte below 0x20, a quote, a backslash or
// a byte from 0x80; only a block that may is looked at byte by byte.
bool maySuspect(std::uint64_t block)
{
    const std::uint64_t quotes = block ^ (ONES * '"');
    const std::uint64_t backslashes = block ^ (ONES * '\\');
    return ((((block - ONES * 0x20) & ~block) | ((quotes - ONES) & ~quotes) | ((backslashes - ONES) & ~backslashes) |
             block) &
            HIGHS) != 0;
}

// The length of the leading part of a text that holds no escaped byte.
std::size_t plainPrefix(const char* bytes, std::size_t size)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t block;
        std::memcpy(&block, bytes + i, 8);
        if (maySuspect(block)) break;
    }
    while (i < size && !ESCAPED_BYTES.escaped[static_cast<unsigned char>(bytes[i])]) ++i;
    return i;
}

// Short texts, most names and values of an answer, are moved in one fixed
// 16-byte copy. A std::string's buffer holds at least 16 bytes whatever its
// length, so the copy stays inside it; the bytes past the text land in the
// sink's unclaimed room and are masked out of the test.
constexpr std::size_t SHORT_TEXT = 15;

bool shortTextIsPlain(const char* copied, std::size_t size)
{
    std::uint64_t blocks[2];
    std::memcpy(blocks, copied, 16);
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t valid = size > 8 * k ? std::min<std::size_t>(size - 8 * k, 8) : 0;
        const std::uint64_t mask = valid == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * valid)) - 1;
        if (maySuspect((blocks[k] & mask) | (ONES * 'a' & ~mask))) return false;
    }
    return true;
}

void writeString(const std::string& s, Sink& out)
{
    const char* const bytes = s.data();
    const std::size_t size = s.size();
    // Room for the text, its quotes and a fixed copy's overrun: a text
    // without escapes, nearly every one, is copied at once.
    char* to = out.room(size + 2 + 16);
    *to = '"';
    std::size_t plain;
    if (size <= SHORT_TEXT) {
        std::memcpy(to + 1, bytes, 16);
        plain = shortTextIsPlain(to + 1, size) ? size : plainPrefix(bytes, size);
    } else {
        plain = plainPrefix(bytes, size);
        std::memcpy(to + 1, bytes, plain);
    }
    if (plain == size) {
        to[size + 1] = '"';
        out.claim(size + 2);
        return;
    }
    out.claim(plain + 1);
    std::size_t run = plain;
    for (std::size_t i = plain; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!ESCAPED_BYTES.escaped[c]) continue;
        if (c >= 0x80) {
            // A whole UTF-8 sequence passes as it is; a byte of none is
            // written as its Latin-1 character, so every answer and file
            // is UTF-8 (device strings are not always).
            const std::size_t length = utf8Sequence(bytes, size, i);
            if (length != 0) {
                i += length - 1;
                continue;
            }
            out.put(bytes + run, i - run);
            char form[7];
            latin1Escape(c, form);
            out.put(form, 6);
            run = i + 1;
            continue;
        }
        out.put(bytes + run, i - run);
        const char* escaped = escapeOf(bytes[i]);
        out.put(escaped, std::strlen(escaped));
        run = i + 1;
    }
    out.put(bytes + run, size - run);
    out.put('"');
}

// Depths up to the length of this run take one fixed copy.
constexpr char TABS[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr std::size_t TAB_RUN = sizeof TABS - 1;

void indent(Sink& out, int depth)
{
    std::size_t left = static_cast<std::size_t>(depth);
    if (left <= TAB_RUN) {
        std::memcpy(out.room(TAB_RUN), TABS, TAB_RUN);
        out.claim(left);
        return;
    }
    while (left > 0) {
        const std::size_t step = std::min(left, TAB_RUN);
        out.put(TABS, step);
        left -= step;
    }
}

// Integral values are the most common by far, and to_chars writes them
// without a format string or a locale.
std::size_t shortestRoundTrip(double value, char* out);

void appendNumber(double value, Sink& out)
{
    if (!std::isfinite(value)) {
        out.put("null");  // JSON has no text for these
        return;
    }
    char* to = out.room(32);
    if (value == std::floor(value) && std::fabs(value) < 1e18) {
        const std::to_chars_result written = std::to_chars(to, to + 32, static_cast<long long>(value));
        out.claim(static_cast<std::size_t>(written.ptr - to));
        return;
    }
    out.claim(shortestRoundTrip(value, to));
}

void writeElement(const UnknownElement& e, Sink& out, int depth);

// A member's tabs, quoted name and separator. Most names are short and
// plain, and the three parts are then laid down in one claim of room.
void writeMemberHead(const std::string& name, Sink& out, int depth)
{
    const std::size_t tabs = static_cast<std::size_t>(depth);
    const std::size_t size = name.size();
    if (tabs <= TAB_RUN && size <= SHORT_TEXT) {
        // The full tab run and the name's fixed copy may write past what
        // is claimed, into the unclaimed room.
        char* to = out.room(TAB_RUN + 1 + 16 + 4);
        std::memcpy(to, TABS, TAB_RUN);
        char* at = to + tabs;
        at[0] = '"';
        std::memcpy(at + 1, name.data(), 16);
        if (shortTextIsPlain(at + 1, size)) {
            std::memcpy(at + 1 + size, "\" : ", 4);
            out.claim(tabs + size + 5);
            return;
        }
        out.claim(tabs);
    } else {
        indent(out, depth);
    }
    writeString(name, out);
    out.put(" : ");
}

// ",\n" after every member or element but the last, "\n" after that.
void endOfItem(Sink& out, bool last)
{
    char* to = out.room(2);
    to[0] = last ? '\n' : ',';
    to[1] = '\n';
    out.claim(last ? 1 : 2);
}

void writeObject(const Object& o, Sink& out, int depth)
{
    if (o.Empty()) {
        out.put("{}");
        return;
    }
    out.put("{\n");
    for (auto it = o.Begin(); it != o.End(); ++it) {
        writeMemberHead(it->name, out, depth + 1);
        writeElement(it->element, out, depth + 1);
        endOfItem(out, it + 1 == o.End());
    }
    indent(out, depth);
    out.put('}');
}

void writeArray(const Array& a, Sink& out, int depth)
{
    if (a.Empty()) {
        out.put("[]");
        return;
    }
    out.put("[\n");
    for (auto it = a.Begin(); it != a.End(); ++it) {
        indent(out, depth + 1);
        writeElement(*it, out, depth + 1);
        endOfItem(out, it + 1 == a.End());
    }
    indent(out, depth);
    out.put(']');
}

void writeElement(const UnknownElement& e, Sink& out, int depth)
{
    switch (e.type()) {
    case Type::Null:
        out.put("null");
        break;
    case Type::Boolean:
        if (e.CastTo<Boolean>().Value())
            out.put("true");
        else
            out.put("false");
        break;
    case Type::Number:
        appendNumber(e.CastTo<Number>().Value(), out);
        break;
    case Type::String:
        writeString(e.CastTo<String>().Value(), out);
        break;
    case Type::Array:
        writeArray(e.CastTo<Array>(), out, depth);
        break;
    case Type::Object:
        writeObject(e.CastTo<Object>(), out, depth);
        break;
    }
}

// Each writer fills its sink in a scope of its own: the sink trims the
// string to what was written when it goes.
template <typename T, typename W>
void writeInto(const T& value, std::string& text, W write)
{
    Sink sink(text);
    write(value, sink, 0);
}
void toStream(const std::string& text, std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

}  // namespace

namespace {

// The shortest text that reads back as value, laid out as printf's %g lays
// out that many significant digits: scientific when the exponent is below
// -4 or not below the digit count (with at least two exponent digits),
// fixed otherwise, without trailing zeros. The shortest digits are those
// %g rounds to at that precision, so this is the text the search over %g
// precisions found, without formatting and reading back each candidate.
// A power of two is the exception: the doubles around it are not evenly
// spaced, and %g at the shortest digit count may round towards the nearer
// one and not read back; its text is found by trying %g precisions.
// out has room for 32 bytes; answers the length written.
std::size_t shortestRoundTrip(double value, char* out)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & ((std::uint64_t(1) << 52) - 1)) == 0) {
        // to_chars in its general form lays the digits out as %g does,
        // but never in the process locale's decimal mark.
        char text[64];
        std::size_t length = 0;
        for (int precision = 1; precision <= 17; ++precision) {
            const std::to_chars_result made =
                std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
            length = static_cast<std::size_t>(made.ptr - text);
            double back = 0;
            std::from_chars(text, made.ptr, back);
            if (back == value) break;
        }
        std::memcpy(out, text, length);
        return length;
    }
    char scientific[32];
    const std::to_chars_result made =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char* at = scientific;
    char* to = out;
    if (*at == '-') *to++ = *at++;
    char digits[24] = {};
    int count = 0;
    for (; at != made.ptr && *at != 'e'; ++at)
        if (*at != '.') digits[count++] = *at;
    int exponent = 0;
    if (at != made.ptr) std::from_chars(at + 1 + (at[1] == '+'), made.ptr, exponent);
    if (exponent < -4 || exponent >= count) {
        *to++ = digits[0];
        if (count > 1) {
            *to++ = '.';
            std::memcpy(to, digits + 1, static_cast<std::size_t>(count - 1));
            to += count - 1;
        }
        *to++ = 'e';
        *to++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) *to++ = '0';
        to = std::to_chars(to, out + 32, magnitude).ptr;
    } else if (exponent >= 0) {
        std::memcpy(to, digits, static_cast<std::size_t>(exponent + 1));
        to += exponent + 1;
        if (count > exponent + 1) {
            *to++ = '.';
            std::memcpy(to, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
            to += count - exponent - 1;
        }
    } else {
        *to++ = '0';
        *to++ = '.';
        for (int zeros = -exponent - 1; zeros > 0; --zeros) *to++ = '0';
        std::memcpy(to, digits, static_cast<std::size_t>(count));
        to += count;
    }
    return static_cast<std::size_t>(to - out);
}

}  // namespace

std::string Writer::FormatNumber(double value)
{
    if (!std::isfinite(value)) return "null";  // JSON has no text for these
    char buf[64];
    if (value == std::floor(value) && std::fabs(value) < 1e18) {
        const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, written.ptr);
    }
    return std::string(buf, shortestRoundTrip(value, buf));
}

void Writer::Write(const UnknownElement& element, std::ostream& out)
{
    std::string text;
    writeInto(element, text, writeElement);
    toStream(text, out);
}
void Writer::Write(const Object& object, std::ostream& out)
{
    std::string text;
    writeInto(object, text, writeObject);
    toStream(text, out);
}
void Writer::Write(const Array& array, std::ostream& out)
{
    std::string text;
    writeInto(array, text, writeArray);
    toStream(text, out);
}

void Writer::Append(const Object& object, std::string& out) { writeInto(object, out, writeObject); }

std::string Writer::ToString(const UnknownElement& element)
{
    std::string text;
    writeInto(element, text, writeElement);
    return text;
}

// ------------------------------------------------------------------ packing

namespace {

// A tag byte a value; a number's eight bytes; a text's, an array's and an
// object's count as eight bytes, then the bytes, the elements, or each
// member's name (as a text) and element.
enum PackTag : char { PACK_NULL, PACK_FALSE, PACK_TRUE, PACK_NUMBER, PACK_STRING, PACK_ARRAY, PACK_OBJECT };

void packCount(std::size_t count, std::string& out)
{
    const std::uint64_t n = count;
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void packText(const std::string& text, std::string& out)
{
    packCount(text.size(), out);
    out += text;
}

void packInto(const UnknownElement& element, std::string& out)
{
    switch (element.type()) {
    case Type::Null:
        out += PACK_NULL;
        break;
    case Type::Boolean:
        out += static_cast<const Boolean&>(element).Value() ? PACK_TRUE : PACK_FALSE;
        break;
    case Type::Number: {
        const double value = static_cast<const Number&>(element).Value();
        out += PACK_NUMBER;
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
        break;
    }
    case Type::String:
        out += PACK_STRING;
        packText(static_cast<const String&>(element).Value(), out);
        break;
    case Type::Array: {
        const Array& array = element;
        out += PACK_ARRAY;
        packCount(array.Size(), out);
        for (const UnknownElement& e : array) packInto(e, out);
        break;
    }
    case Type::Object: {
        const Object& object = element;
        out += PACK_OBJECT;
        packCount(object.Size(), out);
        for (const Object::Member& member : object) {
            packText(member.name, out);
            packInto(member.element, out);
        }
        break;
    }
    }
}

class Unpacker {
public:
    explicit Unpacker(const std::string& packed) : m_at(packed.data()), m_end(packed.data() + packed.size()) {}

    UnknownElement element(std::size_t depth = 0)
    {
        if (depth > Reader::MAX_DEPTH) broken();
        switch (take(1)[0]) {
        case PACK_NULL:
            return UnknownElement();
        case PACK_FALSE:
            return UnknownElement(false);
        case PACK_TRUE:
            return UnknownElement(true);
        case PACK_NUMBER: {
            double value;
            std::memcpy(&value, take(sizeof value), sizeof value);
            return UnknownElement(Number(value));
        }
        case PACK_STRING:
            return UnknownElement(text());
        case PACK_ARRAY: {
            Array array;
            const std::size_t count = this->count();
            array.Resize(count);
            for (std::size_t i = 0; i < count; ++i) array[i] = element(depth + 1);
            return UnknownElement(std::move(array));
        }
        case PACK_OBJECT: {
            Object object;
            const std::size_t count = this->count();
            for (std::size_t i = 0; i < count; ++i) {
                std::string name = text();
                object[name] = element(depth + 1);
            }
            return UnknownElement(std::move(object));
        }
        default:
            broken();
        }
    }

    bool atEnd() const { return m_at == m_end; }

private:
    [[noreturn]] static void broken() { throw Exception("Not a packed element"); }

    const char* take(std::size_t bytes)
    {
        if (static_cast<std::size_t>(m_end - m_at) < bytes) broken();
        const char* at = m_at;
        m_at += bytes;
        return at;
    }

    // Each counted thing takes at least a byte: a count beyond what is
    // left is not a block of ours.
    std::size_t count()
    {
        std::uint64_t n;
        std::memcpy(&n, take(sizeof n), sizeof n);
        if (n > static_cast<std::uint64_t>(m_end - m_at)) broken();
        return static_cast<std::size_t>(n);
    }

    std::string text()
    {
        const std::size_t n = count();
        return std::string(take(n), n);
    }

    const char* m_at;
    const char* m_end;
};

}  // namespace

std::string pack(const UnknownElement& element)
{
    std::string out;
    packInto(element, out);
    return out;
}

UnknownElement unpack(const std::string& packed)
{
    Unpacker unpacker(packed);
    UnknownElement element = unpacker.element();
    if (!unpacker.atEnd()) throw Exception("Not a packed element");
    return element;
}

}  // namespace json
