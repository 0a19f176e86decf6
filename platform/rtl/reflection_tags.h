#pragma once
// What a header needs to declare a reflected enumeration or set type: the type tag, the set
// template and the declaration macros, without the tables of reflection.h. A header that only
// declares types includes this; code that reads or builds tables includes reflection.h.

#include <cstdint>
#include <initializer_list>

namespace vgl {

struct TypeInfo;

/// Tag that selects a type description by overload: TypeInfoFor(TypeTag<int32_t>{}).
template <class T> struct TypeTag {};

/// A set of enumeration values (bit i stands for ordinal i), the platform's `set of`.
template <class E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values)
            FBits |= Bit(v);
    }
    static constexpr TSet FromBits(std::uint64_t bits) {
        TSet s;
        s.FBits = bits;
        return s;
    }
    constexpr std::uint64_t Bits() const { return FBits; }
    constexpr bool Contains(E v) const { return (FBits & Bit(v)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TSet& Include(E v) {
        FBits |= Bit(v);
        return *this;
    }
    constexpr TSet& Exclude(E v) {
        FBits &= ~Bit(v);
        return *this;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
    constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
    constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E v) { return std::uint64_t(1) << unsigned(v); }
    std::uint64_t FBits = 0;
};

/// Declares the type description of an enumeration (in the header that declares the enum) and
/// of a set type over it. The descriptions are defined with VGL_DEFINE_ENUM and VGL_DEFINE_SET.
#define VGL_DECLARE_ENUM(Enum) const ::vgl::TypeInfo& TypeInfoFor(::vgl::TypeTag<Enum>)
#define VGL_DECLARE_SET(SetName, Enum)                                                                                 \
    using SetName = ::vgl::TSet<Enum>;                                                                                 \
    const ::vgl::TypeInfo& TypeInfoFor(::vgl::TypeTag<SetName>)

} // namespace vgl
