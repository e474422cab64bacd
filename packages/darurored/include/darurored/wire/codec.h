// How each kind of wire value is read from the Reader's events and written as compact JSON.
//
// Codec<T> holds, for one C++ type, `scalar` (a null, boolean, number or string arrived for a slot
// of type T), `open` (an array or object began; pushes a frame or fails) and `write`. Codecs exist
// for texts, 32- and 64-bit integers, identifiers, times, optionals, lists, maps of text, the
// enumerations that declare EnumTexts, and the records that declare RecordTraits: a name and a
// tuple of fields in declared order made with field<&R::member, Presence>("key").
//
// Everything here is stateless; a read's state lives in its Reader.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/wire/reader.h"
#include "darurored/wire/text_forms.h"

namespace darurored::wire {

// ---- Failures (each returns false after failing the read) ------------------------------------

// "invalid type: {found}, expected {expected}".
bool invalid_type(Reader& reader, const Scalar& found, std::string_view expected);
bool invalid_type(Reader& reader, Container found, std::string_view expected);
// The same, expecting "struct {record}".
bool invalid_type_struct(Reader& reader, const Scalar& found, std::string_view record);
// "invalid value: {found}, expected {expected}".
bool invalid_value(Reader& reader, const Scalar& found, std::string_view expected);
// "unknown variant `{found}`, expected `a` or `b`".
bool unknown_variant(Reader& reader, std::string_view found,
                     std::span<const std::string_view> texts);
bool duplicate_field(Reader& reader, std::string_view field);
bool missing_field(Reader& reader, std::string_view field);
// "invalid length {found}, expected struct {record} with {fields} elements".
bool invalid_length(Reader& reader, std::size_t found, std::string_view record, std::size_t fields);

template <class T>
struct Codec;

// ---- Scalars -------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static bool scalar(Reader& reader, std::string& slot, Scalar& value) {
    if (value.type != Scalar::Type::String) return invalid_type(reader, value, "a string");
    slot = std::move(*value.string);
    return true;
  }
  static bool open(Reader& reader, std::string&, Container found) {
    return invalid_type(reader, found, "a string");
  }
  static void write(std::string& out, const std::string& value) { append_json_string(out, value); }
};

// Integers of one width; fractions, exponents and numbers beyond 64 bits are of the wrong type.
template <class Int>
struct IntegerCodec {
  static constexpr std::string_view kExpected = sizeof(Int) == 4 ? "i32" : "i64";

  static bool scalar(Reader& reader, Int& slot, Scalar& value) {
    if (value.type == Scalar::Type::Unsigned) {
      if (value.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return invalid_value(reader, value, kExpected);
      }
      slot = static_cast<Int>(value.unsigned_value);
      return true;
    }
    if (value.type == Scalar::Type::Signed) {
      if (value.signed_value < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
        return invalid_value(reader, value, kExpected);
      }
      slot = static_cast<Int>(value.signed_value);
      return true;
    }
    return invalid_type(reader, value, kExpected);
  }
  static bool open(Reader& reader, Int&, Container found) {
    return invalid_type(reader, found, kExpected);
  }
  static void write(std::string& out, Int value) {
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
  }
};

template <>
struct Codec<std::int32_t> : IntegerCodec<std::int32_t> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t> {};

template <>
struct Codec<common::Uuid> {
  static bool scalar(Reader& reader, common::Uuid& slot, Scalar& value);
  static bool open(Reader& reader, common::Uuid&, Container found) {
    return invalid_type(reader, found, "a UUID");
  }
  static void write(std::string& out, const common::Uuid& value) { append_json_uuid(out, value); }
};

template <>
struct Codec<common::Time> {
  static bool scalar(Reader& reader, common::Time& slot, Scalar& value);
  static bool open(Reader& reader, common::Time&, Container found) {
    return invalid_type(reader, found, "an RFC 3339 date and time");
  }
  static void write(std::string& out, common::Time value) { append_json_time(out, value); }
};

// ---- Optionals, lists and maps ---------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static bool scalar(Reader& reader, std::optional<T>& slot, Scalar& value) {
    if (value.type == Scalar::Type::Null) {
      slot.reset();
      return true;
    }
    return Codec<T>::scalar(reader, slot.emplace(), value);
  }
  static bool open(Reader& reader, std::optional<T>& slot, Container container) {
    return Codec<T>::open(reader, slot.emplace(), container);
  }
  static void write(std::string& out, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(out, *value);
    } else {
      out += "null";
    }
  }
};

template <class T>
struct ListFrame {
  static bool key(Reader& reader, Frame&, std::string&) {
    return reader.fail("expected value");  // not reached: arrays have no keys
  }
  static bool scalar(Reader& reader, Frame& frame, Scalar& value) {
    return Codec<T>::scalar(reader, next_element(frame), value);
  }
  static bool open(Reader& reader, Frame& frame, Container container) {
    return Codec<T>::open(reader, next_element(frame), container);
  }
  static bool close(Reader&, Frame&) { return true; }
  // Room for a few elements at the first one spares the growth steps of short lists.
  static T& next_element(Frame& frame) {
    auto& list = *static_cast<std::vector<T>*>(frame.target);
    if (list.capacity() == 0) list.reserve(kFirstCapacity);
    return list.emplace_back();
  }
  static constexpr std::size_t kFirstCapacity = 4;

  static constexpr FrameOps kOps{&key, &scalar, &open, &close};
};

template <class T>
struct Codec<std::vector<T>> {
  static bool scalar(Reader& reader, std::vector<T>&, Scalar& value) {
    return invalid_type(reader, value, "a sequence");
  }
  static bool open(Reader& reader, std::vector<T>& slot, Container container) {
    if (container != Container::Array) return invalid_type(reader, container, "a sequence");
    return reader.push(&ListFrame<T>::kOps, &slot, container);
  }
  static void write(std::string& out, const std::vector<T>& values) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.push_back(',');
      Codec<T>::write(out, values[i]);
    }
    out.push_back(']');
  }
};

// A map of text to V: a repeated name replaces the earlier value.
template <class V>
struct MapFrame {
  using Map = std::map<std::string, V>;
  static bool key(Reader&, Frame& frame, std::string& name) {
    auto& map = *static_cast<Map*>(frame.target);
    frame.pending = &map.insert_or_assign(std::move(name), V{}).first->second;
    return true;
  }
  static bool scalar(Reader& reader, Frame& frame, Scalar& value) {
    return Codec<V>::scalar(reader, *static_cast<V*>(frame.pending), value);
  }
  static bool open(Reader& reader, Frame& frame, Container container) {
    return Codec<V>::open(reader, *static_cast<V*>(frame.pending), container);
  }
  static bool close(Reader&, Frame&) { return true; }

  static constexpr FrameOps kOps{&key, &scalar, &open, &close};
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static bool scalar(Reader& reader, std::map<std::string, V>&, Scalar& value) {
    return invalid_type(reader, value, "a map");
  }
  static bool open(Reader& reader, std::map<std::string, V>& slot, Container container) {
    if (container != Container::Object) return invalid_type(reader, container, "a map");
    return reader.push(&MapFrame<V>::kOps, &slot, container);
  }
  static void write(std::string& out, const std::map<std::string, V>& map) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, value] : map) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, name);
      out.push_back(':');
      Codec<V>::write(out, value);
    }
    out.push_back('}');
  }
};

// ---- Enumerations ----------------------------------------------------------------------------

// Specialise with `static constexpr std::array<std::string_view, K> kTexts`: the value texts in
// the order of the enumerators, which must number 0 to K - 1.
template <class E>
struct EnumTexts;

template <class E>
concept WireEnum = requires {
  EnumTexts<E>::kTexts;
};

template <WireEnum E>
std::optional<E> enum_from_text(std::string_view text) {
  const auto& texts = EnumTexts<E>::kTexts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <WireEnum E>
std::string_view enum_text(E value) {
  return EnumTexts<E>::kTexts[static_cast<std::size_t>(value)];
}

// The one-member object form {"text": null}. index: 0 before the member, 1 before its value,
// 2 after it.
template <WireEnum E>
struct EnumFrame {
  static bool key(Reader& reader, Frame& frame, std::string& name) {
    if (frame.index != 0) return reader.fail("expected value");
    std::optional<E> value = enum_from_text<E>(name);
    if (!value) return unknown_variant(reader, name, EnumTexts<E>::kTexts);
    *static_cast<E*>(frame.target) = *value;
    frame.index = 1;
    return true;
  }
  static bool scalar(Reader& reader, Frame& frame, Scalar& value) {
    if (value.type != Scalar::Type::Null) return invalid_type(reader, value, "unit");
    frame.index = 2;
    return true;
  }
  static bool open(Reader& reader, Frame&, Container container) {
    return invalid_type(reader, container, "unit");
  }
  static bool close(Reader& reader, Frame& frame) {
    return frame.index == 2 || reader.fail("expected value");
  }

  static constexpr FrameOps kOps{&key, &scalar, &open, &close};
};

template <WireEnum E>
struct Codec<E> {
  static bool scalar(Reader& reader, E& slot, Scalar& value) {
    if (value.type != Scalar::Type::String) return reader.fail("expected value");
    std::optional<E> found = enum_from_text<E>(*value.string);
    if (!found) return unknown_variant(reader, *value.string, EnumTexts<E>::kTexts);
    slot = *found;
    return true;
  }
  static bool open(Reader& reader, E& slot, Container container) {
    if (container != Container::Object) return reader.fail("expected value");
    return reader.push(&EnumFrame<E>::kOps, &slot, container);
  }
  static void write(std::string& out, E value) {
    out.push_back('"');
    out += enum_text(value);
    out.push_back('"');
  }
};

// ---- Records ---------------------------------------------------------------------------------

enum class Presence : std::uint8_t {
  Required,   // a missing member or array element fails the record
  Optional,   // a missing member gives none; the array element must be there (null allowed)
  Defaulted,  // a missing member or trailing array element gives the default; left out when
              // written empty or none
};

template <auto Member, Presence P>
struct FieldDef {
  std::string_view name;
};

// One field of a record's declaration.
template <auto Member, Presence P = Presence::Required>
constexpr FieldDef<Member, P> field(std::string_view name) {
  return {name};
}

// Specialise with `static constexpr std::string_view kName` and `static constexpr auto kFields`,
// a tuple of field<>() in declared order (at most 64).
template <class R>
struct RecordTraits;

template <class R>
concept WireRecord = requires {
  RecordTraits<R>::kName;
  RecordTraits<R>::kFields;
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

// A field with its reading functions, type-erased over the record.
struct FieldSpec {
  std::string_view name;
  Presence presence;
  bool (*scalar)(Reader& reader, void* record, Scalar& value);
  bool (*open)(Reader& reader, void* record, Container container);
};

template <auto Member>
bool read_member_scalar(Reader& reader, void* record, Scalar& value) {
  using M = MemberOf<decltype(Member)>;
  return Codec<typename M::Type>::scalar(reader, static_cast<typename M::Record*>(record)->*Member,
                                         value);
}

template <auto Member>
bool read_member_open(Reader& reader, void* record, Container container) {
  using M = MemberOf<decltype(Member)>;
  return Codec<typename M::Type>::open(reader, static_cast<typename M::Record*>(record)->*Member,
                                       container);
}

template <auto Member, Presence P>
constexpr FieldSpec field_spec(FieldDef<Member, P> def) {
  return {def.name, P, &read_member_scalar<Member>, &read_member_open<Member>};
}

template <WireRecord R>
struct RecordFrame {
  static constexpr auto kFields = std::apply(
      [](auto... defs) { return std::array<FieldSpec, sizeof...(defs)>{field_spec(defs)...}; },
      RecordTraits<R>::kFields);
  static constexpr std::uint32_t kCount = static_cast<std::uint32_t>(kFields.size());
  static_assert(kCount <= 64, "seen fields are kept in 64 bits");

  static constexpr bool names_are_distinct() {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      for (std::size_t j = i + 1; j < kFields.size(); ++j) {
        if (kFields[i].name == kFields[j].name) return false;
      }
    }
    return true;
  }
  static_assert(names_are_distinct(), "a member name finds at most one field");

  // Members mostly come in declared order, so the search starts just past the last one found.
  static bool key(Reader& reader, Frame& frame, std::string& name) {
    std::uint32_t i = frame.seen == 0 ? 0 : frame.index + 1;
    for (std::uint32_t tried = 0; tried < kCount; ++tried, ++i) {
      if (i == kCount) i = 0;
      if (kFields[i].name != name) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (frame.seen & bit) return duplicate_field(reader, kFields[i].name);
      frame.seen |= bit;
      frame.index = i;
      return true;
    }
    reader.skip_next_value();
    return true;
  }
  static bool scalar(Reader& reader, Frame& frame, Scalar& value) {
    if (frame.container == Container::Object) {
      return kFields[frame.index].scalar(reader, frame.target, value);
    }
    if (frame.index == kCount) return reader.fail("trailing characters");
    return kFields[frame.index++].scalar(reader, frame.target, value);
  }
  static bool open(Reader& reader, Frame& frame, Container container) {
    if (frame.container == Container::Object) {
      return kFields[frame.index].open(reader, frame.target, container);
    }
    if (frame.index == kCount) return reader.fail("trailing characters");
    return kFields[frame.index++].open(reader, frame.target, container);
  }
  // Settles the fields that did not occur, in declared order.
  static bool close(Reader& reader, Frame& frame) {
    if (frame.container == Container::Object) {
      for (std::uint32_t i = 0; i < kCount; ++i) {
        if (kFields[i].presence == Presence::Required && !(frame.seen & (std::uint64_t{1} << i))) {
          return missing_field(reader, kFields[i].name);
        }
      }
      return true;
    }
    for (std::uint32_t i = frame.index; i < kCount; ++i) {
      if (kFields[i].presence != Presence::Defaulted) {
        return invalid_length(reader, i, RecordTraits<R>::kName, kCount);
      }
    }
    return true;
  }

  static constexpr FrameOps kOps{&key, &scalar, &open, &close};
};

template <class T>
bool is_empty_value(const std::optional<T>& value) {
  return !value.has_value();
}
template <class T>
bool is_empty_value(const std::vector<T>& value) {
  return value.empty();
}

template <WireRecord R>
struct Codec<R> {
  static bool scalar(Reader& reader, R&, Scalar& value) {
    return invalid_type_struct(reader, value, RecordTraits<R>::kName);
  }
  static bool open(Reader& reader, R& slot, Container container) {
    return reader.push(&RecordFrame<R>::kOps, &slot, container);
  }
  static void write(std::string& out, const R& record) {
    out.push_back('{');
    bool first = true;
    std::apply([&](auto... defs) { (write_field(out, record, defs, first), ...); },
               RecordTraits<R>::kFields);
    out.push_back('}');
  }

 private:
  template <auto Member, Presence P>
  static void write_field(std::string& out, const R& record, FieldDef<Member, P> def, bool& first) {
    const auto& value = record.*Member;
    if constexpr (P == Presence::Defaulted) {
      if (is_empty_value(value)) return;
    }
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out += def.name;
    out += "\":";
    Codec<typename MemberOf<decltype(Member)>::Type>::write(out, value);
  }
};

// ---- Whole texts -----------------------------------------------------------------------------

template <class T>
bool read_scalar_erased(Reader& reader, void* slot, Scalar& value) {
  return Codec<T>::scalar(reader, *static_cast<T*>(slot), value);
}
template <class T>
bool read_open_erased(Reader& reader, void* slot, Container container) {
  return Codec<T>::open(reader, *static_cast<T*>(slot), container);
}

// The reading functions of T, for read_document() or a parent's own reader.
template <class T>
constexpr ValueOps value_ops() {
  return {&read_scalar_erased<T>, &read_open_erased<T>};
}

// Reads one complete JSON text as a T.
template <class T>
common::Result<T> read_text(std::string_view text) {
  T value{};
  NEMLO_TRY(read_document(text, value_ops<T>(), &value));
  return value;
}

// Appends the compact JSON of a T.
template <class T>
void write_value(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}

}  // namespace darurored::wire
