#pragma once
// Typed access to JSON values, the driver's JSON write layout and the counted document handle.
//
// The value type, its parser and its constructors are picojson's (built with 64-bit integers).
// What the driver adds lives here as free functions of cx::json, so that every failed type or
// range test raises the driver's assertion ("CXAssertionFailure" with an id) instead of the
// library's own failure, and no getter ever converts between types: a boolean is never read
// as a number, a number never as a string, an integer getter never reads a double.

#include "Platform/support/CXIncident.h"

#include <picojson.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace cx {
namespace json {

namespace detail {
/// Raises "CXAssertionFailure"(id) located at this header, the given function text and line.
[[noreturn]] void fail(const char* file, const char* function, int line, const char* id);

template <typename T>
bool fits(int64_t number)
{
    if (number < 0)
        return number >= static_cast<int64_t>(std::numeric_limits<T>::min());
    return static_cast<uint64_t>(number) <= static_cast<uint64_t>(std::numeric_limits<T>::max());
}
} // namespace detail

#define CX_JSON_ASSERT(condition, function, id)                                                    \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::cx::json::detail::fail(__FILE__, function, __LINE__, id);                            \
    } while (0)

/// Scalars come back by value, strings, arrays and objects by reference to the stored payload.
template <typename T> struct GetResult { using type = const T&; };
template <> struct GetResult<bool> { using type = bool; };
template <> struct GetResult<int> { using type = int; };
template <> struct GetResult<int64_t> { using type = int64_t; };

/// The value as T: bool, int (an integer within 32 bits), int64_t, std::string, picojson::array
/// or picojson::object; "json_type_mismatch" for any other value.
template <typename T> typename GetResult<T>::type get(const picojson::value& value);

template <> inline bool get<bool>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<bool>(), "picojson::value::get", "json_type_mismatch");
    return value.get<bool>();
}

template <> inline int get<int>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<int64_t>() && detail::fits<int>(value.get<int64_t>()), "picojson::value::get",
                   "json_type_mismatch");
    return static_cast<int>(value.get<int64_t>());
}

template <> inline int64_t get<int64_t>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<int64_t>(), "picojson::value::get", "json_type_mismatch");
    return value.get<int64_t>();
}

template <> inline const std::string& get<std::string>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<std::string>(), "picojson::value::get", "json_type_mismatch");
    return value.get<std::string>();
}

template <> inline const picojson::array& get<picojson::array>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<picojson::array>(), "picojson::value::get", "json_type_mismatch");
    return value.get<picojson::array>();
}

template <> inline const picojson::object& get<picojson::object>(const picojson::value& value)
{
    CX_JSON_ASSERT(value.is<picojson::object>(), "picojson::value::get", "json_type_mismatch");
    return value.get<picojson::object>();
}

/// The shared nulls that stand for an absent member and an index past the end. Never changed.
const picojson::value& absentMember();
const picojson::value& absentElement();

/// The member of an object; the shared null when absent; "json_not_object" on any other value.
inline const picojson::value& get(const picojson::value& value, const std::string& key)
{
    CX_JSON_ASSERT(value.is<picojson::object>(), "picojson::value::get", "json_not_object");
    const picojson::object& members = value.get<picojson::object>();
    const auto found = members.find(key);
    return found != members.end() ? found->second : absentMember();
}

/// The element of an array; the shared null past the end; "json_not_array" on any other value.
inline const picojson::value& get(const picojson::value& value, size_t index)
{
    CX_JSON_ASSERT(value.is<picojson::array>(), "picojson::value::get", "json_not_array");
    const picojson::array& elements = value.get<picojson::array>();
    return index < elements.size() ? elements[index] : absentElement();
}

/// True when the key is present, whatever its value (null included).
inline bool contains(const picojson::value& value, const std::string& key)
{
    CX_JSON_ASSERT(value.is<picojson::object>(), "picojson::value::contains", "json_not_object");
    const picojson::object& members = value.get<picojson::object>();
    return members.find(key) != members.end();
}

inline bool contains(const picojson::value& value, size_t index)
{
    CX_JSON_ASSERT(value.is<picojson::array>(), "picojson::value::contains", "json_not_array");
    return index < value.get<picojson::array>().size();
}

/// The value as T, or the default when it is null (an absent member reads as null).
/// T: bool, short, int, unsigned int, int64_t, uint64_t (the 64 bits unchanged) or std::string;
/// "json_type_mismatch" on a value of another type or out of T's range.
template <typename T> T getd(const picojson::value& value, const T& fallback);

template <> inline bool getd<bool>(const picojson::value& value, const bool& fallback)
{
    if (value.is<picojson::null>())
        return fallback;
    CX_JSON_ASSERT(value.is<bool>(), "picojson::value::getd", "json_type_mismatch");
    return value.get<bool>();
}

namespace detail {
template <typename T>
T getdInteger(const picojson::value& value, const T& fallback, int line)
{
    if (value.is<picojson::null>())
        return fallback;
    if (!value.is<int64_t>() || !fits<T>(value.get<int64_t>()))
        fail(__FILE__, "picojson::value::getd", line, "json_type_mismatch");
    return static_cast<T>(value.get<int64_t>());
}
} // namespace detail

template <> inline short getd<short>(const picojson::value& value, const short& fallback)
{
    return detail::getdInteger(value, fallback, __LINE__);
}

template <> inline int getd<int>(const picojson::value& value, const int& fallback)
{
    return detail::getdInteger(value, fallback, __LINE__);
}

template <> inline unsigned int getd<unsigned int>(const picojson::value& value, const unsigned int& fallback)
{
    return detail::getdInteger(value, fallback, __LINE__);
}

template <> inline int64_t getd<int64_t>(const picojson::value& value, const int64_t& fallback)
{
    return detail::getdInteger(value, fallback, __LINE__);
}

template <> inline uint64_t getd<uint64_t>(const picojson::value& value, const uint64_t& fallback)
{
    if (value.is<picojson::null>())
        return fallback;
    CX_JSON_ASSERT(value.is<int64_t>(), "picojson::value::getd", "json_type_mismatch");
    return static_cast<uint64_t>(value.get<int64_t>());
}

template <> inline std::string getd<std::string>(const picojson::value& value, const std::string& fallback)
{
    if (value.is<picojson::null>())
        return fallback;
    CX_JSON_ASSERT(value.is<std::string>(), "picojson::value::getd", "json_type_mismatch");
    return value.get<std::string>();
}

/// Type tests that never raise. is<int>: an integer within 32 bits.
template <typename T> bool is(const picojson::value& value);

template <> inline bool is<int>(const picojson::value& value)
{
    return value.is<int64_t>() && detail::fits<int>(value.get<int64_t>());
}

/// Text of a value: "null", "true"/"false", integers in decimal, doubles as "%f" (always with a
/// '.', whatever the application's locale), strings raw, "array", "object".
std::string to_string(const picojson::value& value);

/// The driver's write layout: object members on lines of their own in ascending key order,
/// indented with tabs; arrays on one line; scalars as to_string; a final line feed.
std::string serialize(const picojson::value& value);

/// Parses a whole text with the library's parser; returns the library's error text, empty on
/// success. A number beyond the range of a double is an error here, not an exception.
std::string parse(const std::string& text, picojson::value& out);

} // namespace json

/// A counted handle to a JSON document on the heap. Copies and aliases (handles to a value
/// inside the document) share one count and keep the whole document alive. The count is
/// atomic: replies are held by the reading thread and the chunk-download threads at once.
/// The document is read only through a handle.
class SharedJsonValue {
public:
    /// A handle to a new JSON null.
    SharedJsonValue();
    /// A handle that takes the document over (moved, not copied).
    explicit SharedJsonValue(picojson::value&& document);

    /// A handle to the member `key` of this handle's object (the shared null when absent) that
    /// shares this handle's count; "json_not_object" when the target is no object.
    SharedJsonValue member(const std::string& key) const;

    const picojson::value& operator*() const { return *m_target; }
    const picojson::value* operator->() const { return m_target.get(); }

    /// Handles sharing this handle's document.
    long useCount() const { return m_target.use_count(); }

private:
    explicit SharedJsonValue(std::shared_ptr<const picojson::value> target) : m_target(std::move(target)) {}

    std::shared_ptr<const picojson::value> m_target;
};

} // namespace cx
