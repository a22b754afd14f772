#pragma once
// The JSON document model shared by every library of the server.
//
// Two kinds of access, and callers rely on the difference:
//  - writable access creates what is missing: obj["k"] on an absent member
//    appends a null member; converting a value to a type (String&, Number&,
//    Object& ...) replaces a value of another type by that type's empty
//    value; arr[i] past the end grows the array with nulls;
//  - const access must find the member and the type, else throws
//    json::Exception.
// Members keep their insertion order.

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class ParseException : public Exception {
public:
    ParseException(const std::string& message, std::size_t position) : Exception(message), m_position(position) {}
    std::size_t position() const { return m_position; }

private:
    std::size_t m_position;
};

class Null {
public:
    bool operator==(const Null&) const { return true; }
    bool operator!=(const Null&) const { return false; }
};

class Number {
public:
    Number(double value = 0) : m_value(value) {}
    operator double() const { return m_value; }
    double Value() const { return m_value; }
    double& Value() { return m_value; }
    bool operator==(const Number& o) const { return m_value == o.m_value; }
    bool operator!=(const Number& o) const { return !(*this == o); }

private:
    double m_value;
};

class Boolean {
public:
    Boolean(bool value = false) : m_value(value) {}
    operator bool() const { return m_value; }
    bool Value() const { return m_value; }
    bool& Value() { return m_value; }
    bool operator==(const Boolean& o) const { return m_value == o.m_value; }
    bool operator!=(const Boolean& o) const { return !(*this == o); }

private:
    bool m_value;
};

class String {
public:
    String(std::string value = std::string()) : m_value(std::move(value)) {}
    String(const char* value) : m_value(value ? value : "") {}
    operator const std::string&() const { return m_value; }
    const std::string& Value() const { return m_value; }
    std::string& Value() { return m_value; }
    bool operator==(const String& o) const { return m_value == o.m_value; }
    bool operator!=(const String& o) const { return !(*this == o); }

private:
    std::string m_value;
};

class Array;
class Object;

enum class Type { Null, Boolean, Number, String, Array, Object };

class UnknownElement {
public:
    UnknownElement();
    UnknownElement(const UnknownElement& other);
    UnknownElement(UnknownElement&& other) noexcept;
    UnknownElement(const Null&);
    UnknownElement(const Boolean& value);
    UnknownElement(const Number& value);
    UnknownElement(const String& value);
    UnknownElement(const Array& value);
    UnknownElement(const Object& value);
    // A temporary (or a moved) value is taken over rather than copied:
    // answers are mostly built of values made for them.
    UnknownElement(String&& value);
    UnknownElement(Array&& value);
    UnknownElement(Object&& value);
    // Plain values, so that obj["n"] = 5 and obj["s"] = "x" say what they mean.
    UnknownElement(bool value);
    UnknownElement(int value);
    UnknownElement(unsigned int value);
    UnknownElement(long value);
    UnknownElement(unsigned long value);
    UnknownElement(long long value);
    UnknownElement(unsigned long long value);
    UnknownElement(double value);
    UnknownElement(const char* value);
    UnknownElement(const std::string& value);
    UnknownElement(std::string&& value);
    // Most elements of an answer are numbers, flags and nulls, which hold
    // nothing to free: the destructor of every member and array slot
    // tells them apart without a call.
    ~UnknownElement()
    {
        if (m_type >= Type::String) release();
    }

    UnknownElement& operator=(const UnknownElement& other);
    UnknownElement& operator=(UnknownElement&& other) noexcept;

    Type type() const;
    template <typename T>
    bool is() const;

    // Writable conversion: a value of another type becomes T's empty value.
    operator Null&() { return ConvertTo<Null>(); }
    operator Boolean&() { return ConvertTo<Boolean>(); }
    operator Number&() { return ConvertTo<Number>(); }
    operator String&() { return ConvertTo<String>(); }
    operator Array&() { return ConvertTo<Array>(); }
    operator Object&() { return ConvertTo<Object>(); }

    // Read-only conversion: throws "Bad cast" for another type.
    operator const Null&() const { return CastTo<Null>(); }
    operator const Boolean&() const { return CastTo<Boolean>(); }
    operator const Number&() const { return CastTo<Number>(); }
    operator const String&() const { return CastTo<String>(); }
    operator const Array&() const { return CastTo<Array>(); }
    operator const Object&() const { return CastTo<Object>(); }

    template <typename T>
    T& ConvertTo();
    template <typename T>
    const T& CastTo() const;

    UnknownElement& operator[](const std::string& name);
    const UnknownElement& operator[](const std::string& name) const;
    UnknownElement& operator[](const char* name);
    const UnknownElement& operator[](const char* name) const { return (*this)[std::string(name)]; }
    UnknownElement& operator[](std::size_t index);
    const UnknownElement& operator[](std::size_t index) const;
    UnknownElement& operator[](int index) { return (*this)[static_cast<std::size_t>(index)]; }
    const UnknownElement& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }

    bool operator==(const UnknownElement& other) const;
    bool operator!=(const UnknownElement& other) const { return !(*this == other); }

private:
    // Nulls, booleans, numbers and texts are held in the element itself, so
    // that making, moving and freeing them allocates nothing of their own;
    // arrays and objects live on the heap behind m_imp. m_type says which
    // member of the union is alive.
    struct Imp;
    template <typename T>
    struct ImpOf;
    template <typename T>
    T& held();
    template <typename T>
    const T& held() const;
    // Frees what the element holds and leaves it a null.
    void release() noexcept;
    // *this is a null: takes over what other holds, leaving other a null.
    void takeFrom(UnknownElement& other) noexcept;

    Type m_type;
    union {
        Boolean m_boolean;
        Number m_number;
        String m_string;
        Imp* m_imp;
    };
};

inline Type UnknownElement::type() const { return m_type; }

class Array {
public:
    using Elements = std::vector<UnknownElement>;
    using iterator = Elements::iterator;
    using const_iterator = Elements::const_iterator;

    iterator Begin() { return m_elements.begin(); }
    iterator End() { return m_elements.end(); }
    const_iterator Begin() const { return m_elements.begin(); }
    const_iterator End() const { return m_elements.end(); }
    iterator begin() { return m_elements.begin(); }
    iterator end() { return m_elements.end(); }
    const_iterator begin() const { return m_elements.begin(); }
    const_iterator end() const { return m_elements.end(); }

    iterator Insert(const UnknownElement& element);
    // Takes the element over: a value converted for the call is not
    // copied a second time.
    iterator Insert(UnknownElement&& element);
    iterator Insert(const UnknownElement& element, iterator where);
    iterator Erase(iterator where);
    void Resize(std::size_t size);
    void Clear() { m_elements.clear(); }
    std::size_t Size() const { return m_elements.size(); }
    bool Empty() const { return m_elements.empty(); }

    UnknownElement& operator[](std::size_t index);
    const UnknownElement& operator[](std::size_t index) const;

    bool operator==(const Array& other) const { return m_elements == other.m_elements; }
    bool operator!=(const Array& other) const { return !(*this == other); }

private:
    Elements m_elements;
};

class Object {
public:
    struct Member {
        Member(std::string n = std::string(), UnknownElement e = UnknownElement())
            : name(std::move(n)), element(std::move(e))
        {
        }
        bool operator==(const Member& o) const { return name == o.name && element == o.element; }
        std::string name;
        UnknownElement element;
    };
    using Members = std::vector<Member>;
    using iterator = Members::iterator;
    using const_iterator = Members::const_iterator;

    iterator Begin() { return m_members.begin(); }
    iterator End() { return m_members.end(); }
    const_iterator Begin() const { return m_members.begin(); }
    const_iterator End() const { return m_members.end(); }
    iterator begin() { return m_members.begin(); }
    iterator end() { return m_members.end(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }

    iterator Find(const std::string& name);
    const_iterator Find(const std::string& name) const;
    bool Has(const std::string& name) const { return Find(name) != End(); }

    // Throws "Object member already exists: " + name.
    iterator Insert(const Member& member);
    iterator Insert(const Member& member, iterator where);
    iterator Erase(iterator where);
    void Clear() { m_members.clear(); }
    std::size_t Size() const { return m_members.size(); }
    bool Empty() const { return m_members.empty(); }

    UnknownElement& operator[](const std::string& name);
    // The name is compared as it is written and copied only when it is new.
    UnknownElement& operator[](const char* name);
    const UnknownElement& operator[](const std::string& name) const;

    bool operator==(const Object& other) const { return m_members == other.m_members; }
    bool operator!=(const Object& other) const { return !(*this == other); }

private:
    Members m_members;
};

// Parses JSON text into an existing object. Members read before a syntax
// error stay in the object; a top level that is not an object adds
// nothing. Errors are ParseExceptions whose text carries the position.
class Reader {
public:
    static const std::size_t MAX_DEPTH = 256;
    static void Read(Object& object, std::istream& in);
    static void Read(Object& object, const std::string& text);
    static void Read(UnknownElement& element, std::istream& in);
    // Reads a text an earlier build wrote, whose strings may hold raw bytes
    // below 0x20 or bytes that are no UTF-8: each such byte inside a string
    // is read as its Latin-1 character, as the writer now writes it.
    static void ReadWritten(Object& object, const std::string& text);
};

class Writer {
public:
    static void Write(const UnknownElement& element, std::ostream& out);
    static void Write(const Object& object, std::ostream& out);
    static void Write(const Array& array, std::ostream& out);
    // Appends the object's text to out, as Write would send it.
    static void Append(const Object& object, std::string& out);
    static std::string ToString(const UnknownElement& element);
    static std::string FormatNumber(double value);
};

// An element written into one block of bytes and read back exactly as it
// was: every byte of its texts, each number to the bit, members in their
// order. For a value kept a long time while others are built beside it:
// a tree is thousands of small pieces spread over the heap, the block is
// one. The block is this process's own (not a format to store or send);
// unpack throws json::Exception on bytes that are not a whole block.
std::string pack(const UnknownElement& element);
UnknownElement unpack(const std::string& packed);

}  // namespace json
