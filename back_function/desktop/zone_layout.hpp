#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::desktop {

using config::Json;

// A zone's edges as fractions of the screen: 0 is the left or top edge, 1 the right or bottom.
struct ZoneRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }
    bool operator==(const ZoneRect&) const = default;
};

// A fraction of a screen side in whole pixels, the fraction dropped; a product that lies a
// rounding error below a whole pixel counts as that pixel, so loading and saving never shift a zone.
std::int64_t to_pixels(double fraction, int size);

// The zone editor's geometry, without widgets: the zones in their order (name -> the record of
// desktop_config.json with its coords as fractions), the overlap rule, free places, dragging and
// the conversion to and from the file's pixels. Overlaps are judged in pixels of the canvas the
// zones are drawn on; before that canvas has a size (under 2 x 2) nothing overlaps.
class ZoneLayout {
public:
    static constexpr std::size_t max_zones = 10;
    static constexpr double min_zone_size = 0.2; // of the canvas, while resizing
    static constexpr double default_zone_width = 0.3;
    static constexpr double default_zone_height = 0.3;
    static constexpr int default_spacing = 100;
    static constexpr double resize_handle_size = 10; // canvas pixels

    enum class Drag { Move, ResizeBottomRight };

    const Json& zones() const { return zones_; }
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const { return zones_.contains(name); }
    std::size_t size() const { return zones_.size(); }

    // Missing or unreadable coordinates count as 0.
    ZoneRect coords(const std::string& name) const;
    void set_coords(const std::string& name, const ZoneRect& rect);

    void set_canvas_size(double width, double height);
    double canvas_width() const { return canvas_width_; }
    double canvas_height() const { return canvas_height_; }

    // Whether `candidate` overlaps a zone other than `except` (any zone when absent). Zones that
    // only touch are apart.
    bool overlaps(const std::optional<std::string>& except, const ZoneRect& candidate) const;
    // The first zone, in order, that overlaps another.
    std::optional<std::string> first_overlapping() const;
    // The first free place of that size, trying top edges then left edges in steps of 0.05.
    std::optional<ZoneRect> find_empty_spot(double width, double height) const;
    // "Group {n + 1}" for n zones, or the first free "Group {i}" from 2 on.
    std::string next_zone_name() const;

    // Whether a canvas point lies strictly inside the zone's bottom-right resize square.
    bool on_resize_handle(const std::string& name, double x, double y) const;
    // One drag step of `dx`, `dy` (fractions of the canvas). Each axis is tried on its own, x
    // first, and kept only when it overlaps nothing; returns which axes moved.
    struct DragResult {
        bool x = false, y = false;
    };
    DragResult drag(const std::string& name, Drag mode, double dx, double dy);

    void add_zone(const std::string& name, const std::string& color, const ZoneRect& where);
    void remove_zone(const std::string& name);
    // Takes the zone out and adds it again at the end under `new_name` with `where`; its other
    // members stay.
    void replace_zone(const std::string& old_name, const std::string& new_name, const ZoneRect& where);

    // The zones of a file (pixels of a `width` x `height` screen) as fractions; records that are
    // not objects are skipped, and their names returned.
    std::vector<std::string> load_pixels(const Json& desktop_zones, int width, int height);
    // The zones as the file holds them: each record with its coords in whole pixels.
    Json to_pixels(int width, int height) const;

private:
    Json zones_ = Json::object();
    double canvas_width_ = 0;
    double canvas_height_ = 0;
};

// The rectangle that editor fields give: each of x1, y1, width and height as typed (a fraction),
// or absent when the field still shows the zone's own value, which is then kept exactly.
ZoneRect edited_rect(const ZoneRect& current, const std::array<std::optional<double>, 4>& typed);

} // namespace tessaly::desktop
