#pragma once

// What the X3P reader takes from main.xml and the point data: the XML's
// elements by local name, the axes and the matrix, the stored values as
// lengths, and the rows decoded as their bytes are inflated. Only the X3P
// reader includes this, and only in a build with X3P.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "nuvek/Error.h"
#include "profile/formats/FormatReaders.h"
#include "profile/formats/ProfileBuilder.h"
#include "profile/formats/TextLines.h"
#include "profile/formats/X3pArchive.h"

namespace nuvek::detail::x3p {

// main.xml of a long profile in a DataList stays well below this.
constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 20;

inline std::string_view localName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() == pugi::node_element && localName(c) == name) {
            return c;
        }
    }
    return {};
}

inline std::string textOf(const pugi::xml_node& node) {
    return std::string(trimmed(node.child_value()));
}

enum class DataType { Int16, Int32, Float32, Float64 };

inline std::size_t sizeOf(DataType type) {
    switch (type) {
    case DataType::Int16:
        return 2;
    case DataType::Int32:
    case DataType::Float32:
        return 4;
    case DataType::Float64:
        return 8;
    }
    return 8;
}

struct Axis {
    char name = 'X';
    bool absolute = false;
    DataType type = DataType::Float64;
    char typeLetter = 'D';
    double increment = 1.0;
    double offset = 0.0;

    // A stored value as a length: integers through the increment and offset.
    [[nodiscard]] double value(double raw) const {
        return type == DataType::Int16 || type == DataType::Int32 ? raw * increment + offset : raw;
    }
};

class Record {
public:
    explicit Record(const X3pArchive& archive) : archive_(archive) {}

    [[noreturn]] void refuse(const std::string& what) const { archive_.refuse(what); }

    double number(const pugi::xml_node& node, const char* what, double fallback) const {
        if (!node) {
            return fallback;
        }
        const std::string text = textOf(node);
        const std::optional<double> value = fieldNumber(text, false, nullptr);
        if (!value) {
            refuse("has " + std::string(what) + " \"" + text + "\", which is not a number");
        }
        return *value;
    }

    std::uint64_t count(const pugi::xml_node& parent, const char* element) const {
        const pugi::xml_node node = child(parent, element);
        const std::string text = textOf(node);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (!node || text.empty() || error != std::errc() || end != text.data() + text.size()) {
            refuse("has no whole number in MatrixDimension/" + std::string(element));
        }
        return value;
    }

    Axis axis(const pugi::xml_node& axes, char letter) const {
        const std::string element = std::string("C") + letter;
        const pugi::xml_node node = child(axes, element);
        if (!node) {
            refuse("has no axis " + element + " in Record1/Axes");
        }
        Axis axis;
        axis.name = letter;
        const std::string kind = textOf(child(node, "AxisType"));
        if (kind != "I" && kind != "A") {
            refuse("has axis " + element + " of type \"" + kind + "\" (I or A is read)");
        }
        axis.absolute = kind == "A";
        const pugi::xml_node type = child(node, "DataType");
        const std::string letterText = textOf(type);
        if (axis.absolute || type) {
            if (letterText == "I") {
                axis.type = DataType::Int16;
            } else if (letterText == "L") {
                axis.type = DataType::Int32;
            } else if (letterText == "F") {
                axis.type = DataType::Float32;
            } else if (letterText == "D") {
                axis.type = DataType::Float64;
            } else {
                refuse("has an unknown data type \"" + letterText + "\" for axis " + element +
                       " (I, L, F or D is read)");
            }
            axis.typeLetter = letterText[0];
        }
        axis.increment = number(child(node, "Increment"), (element + " Increment").c_str(), 1.0);
        axis.offset = number(child(node, "Offset"), (element + " Offset").c_str(), 0.0);
        return axis;
    }

private:
    const X3pArchive& archive_;
};

inline double decode(const char* bytes, DataType type) {
    // The data are little-endian, as is every processor nuvek is built for.
    switch (type) {
    case DataType::Int16: {
        std::int16_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    case DataType::Int32: {
        std::int32_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    case DataType::Float32: {
        float v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    case DataType::Float64: {
        double v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    }
    return 0.0;
}

inline std::uint64_t product(std::uint64_t a, std::uint64_t b, const Record& record, const char* what) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        record.refuse(std::string("has sizes whose product overflows (") + what + ")");
    }
    return a * b;
}

// The analysis pads a profile to a power of two that a 32-bit integer holds:
// a row longer than that is refused from its declared size, before any of
// its data are inflated.
inline void refuseTooLong(std::uint64_t points, const std::string& name) {
    if (static_cast<double>(points) * 1.4 > 1073741824.0) {
        throw Error(ErrorCode::TooLong, "Profile is too long: " + std::to_string(points) + " samples", name);
    }
}

// Deflate packs at most about 1032 bytes into one; an entry that claims to
// inflate further than this lies about its size, or is a zip bomb.
constexpr std::uint64_t kMaxInflation = 1100;

// Points decoded into the builder as their bytes come, piece by piece, and
// the first height that is not a number.
class RowDecoder {
public:
    RowDecoder(const std::vector<const Axis*>& stored, const Axis* cx, const Axis* cz,
               ProfileBuilder& builder)
        : stored_(stored), cx_(cx), cz_(cz), builder_(builder), values_(stored.size()) {
        for (const Axis* a : stored) {
            pointBytes_ += sizeOf(a->type);
        }
    }

    void addBytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), pointBytes_ - pending_.size());
            pending_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (pending_.size() == pointBytes_) {
                const char* p = pending_.data();
                for (std::size_t v = 0; v < stored_.size(); ++v) {
                    values_[v] = decode(p, stored_[v]->type);
                    p += sizeOf(stored_[v]->type);
                }
                addPoint(values_);
                pending_.clear();
            }
        }
    }

    void addPoint(const std::vector<double>& values) {
        double x = 0.0;
        double z = 0.0;
        for (std::size_t v = 0; v < stored_.size(); ++v) {
            const double length = stored_[v]->value(values[v]);
            x = stored_[v] == cx_ ? length : x;
            z = stored_[v] == cz_ ? length : z;
        }
        if (std::isnan(z) && !firstNaN_) {
            firstNaN_ = points_;
        }
        if (cx_->absolute) {
            builder_.add(x, z);
        } else {
            builder_.addHeight(z);
        }
        ++points_;
    }

    [[nodiscard]] std::size_t pointBytes() const { return pointBytes_; }
    [[nodiscard]] std::optional<std::size_t> firstNaN() const { return firstNaN_; }

private:
    const std::vector<const Axis*>& stored_;
    const Axis* cx_;
    const Axis* cz_;
    ProfileBuilder& builder_;
    std::vector<double> values_;
    std::size_t pointBytes_ = 0;
    std::string pending_;
    std::size_t points_ = 0;
    std::optional<std::size_t> firstNaN_;
};

}  // namespace nuvek::detail::x3p
