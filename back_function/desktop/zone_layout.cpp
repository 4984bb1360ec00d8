/*
 * Holds the zones as JSON records whose coords are fractions, and does the editor's geometry on
 * them. load_pixels divides the file's pixels by the screen size and to_pixels multiplies them
 * back. The overlap test is shared by the search for a free place, the check of the whole layout
 * and dragging; it needs set_canvas_size first, because without a canvas it reports no overlap.
 * Adding, replacing and setting coordinates do not run that test, so a caller that wants zones
 * kept apart has to ask for it.
 */
#include "back_function/desktop/zone_layout.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::desktop {

// 1919.9999999 lies within 1e-6 of 1920 and becomes 1920, while 100.7 is cut to 100. Infinity and
// NaN give 0, and the clamp keeps the value inside the range of int64, since converting a double
// beyond it is undefined.
std::int64_t to_pixels(double fraction, int size) {
    const double value = fraction * size;
    if (!std::isfinite(value)) return 0;
    const double nearest = std::round(value);
    const double kept = std::fabs(value - nearest) < 1e-6 ? nearest : std::trunc(value);
    return static_cast<std::int64_t>(std::clamp(kept, -1e15, 1e15));
}

std::vector<std::string> ZoneLayout::names() const {
    std::vector<std::string> result;
    for (const auto& [name, zone] : zones_.items())
        result.push_back(name);
    return result;
}

// Starts from four zeros and overwrites just the entries that are numbers, so an unknown name, a
// record without coords or a short array still gives a usable rectangle.
ZoneRect ZoneLayout::coords(const std::string& name) const {
    double c[4] = {0, 0, 0, 0};
    const auto zone = zones_.find(name);
    if (zone != zones_.end() && zone->is_object()) {
        const auto stored = zone->find("coords");
        if (stored != zone->end() && stored->is_array())
            for (std::size_t i = 0; i < 4 && i < stored->size(); ++i)
                if ((*stored)[i].is_number()) c[i] = (*stored)[i].get<double>();
    }
    return {c[0], c[1], c[2], c[3]};
}

// An unknown name gets a new record that holds coords alone; drag avoids this by checking contains
// first.
void ZoneLayout::set_coords(const std::string& name, const ZoneRect& r) {
    zones_[name]["coords"] = Json::array({r.x1, r.y1, r.x2, r.y2});
}

void ZoneLayout::set_canvas_size(double width, double height) {
    canvas_width_ = width;
    canvas_height_ = height;
}

// Two rectangles are apart as soon as one side clears the other, so a single true condition is
// enough. On a canvas 1000 wide, a zone ending at 0.3 and a candidate starting at 0.3 both have an
// edge at 300 and count as apart.
bool ZoneLayout::overlaps(const std::optional<std::string>& except, const ZoneRect& candidate) const {
    const double w = canvas_width_, h = canvas_height_;
    if (w < 2 || h < 2) return false;
    const double left = candidate.x1 * w, top = candidate.y1 * h, right = candidate.x2 * w,
                 bottom = candidate.y2 * h;
    // Edges that meet only up to a rounding error still count as touching, not overlapping.
    constexpr double tolerance = 1e-6;
    for (const auto& [name, zone] : zones_.items()) {
        if (except && name == *except) continue;
        const ZoneRect other = coords(name);
        const bool apart = right <= other.x1 * w + tolerance || left >= other.x2 * w - tolerance ||
                           bottom <= other.y1 * h + tolerance || top >= other.y2 * h - tolerance;
        if (!apart) return true;
    }
    return false;
}

// Passes each zone's own name as the exception; otherwise it would be found to overlap itself.
std::optional<std::string> ZoneLayout::first_overlapping() const {
    for (const auto& name : names())
        if (overlaps(name, coords(name))) return name;
    return std::nullopt;
}

// Scans a 20 x 20 grid of top-left corners from 0 to 0.95, row by row. The limit of 1.01 leaves
// room for rounding in the sums: with a width of 0.3, x = 0.7 is accepted, while x = 0.75 would
// end at 1.05 and is passed over.
std::optional<ZoneRect> ZoneLayout::find_empty_spot(double width, double height) const {
    for (int i = 0; i < 20; ++i) {
        const double y = i * 0.05;
        for (int j = 0; j < 20; ++j) {
            const double x = j * 0.05;
            if (x + width > 1.01 || y + height > 1.01) continue;
            const ZoneRect place{x, y, x + width, y + height};
            if (!overlaps(std::nullopt, place)) return place;
        }
    }
    return std::nullopt;
}

// With "Group 1" and "Group 3" present, the first try is "Group 3", which is taken, so the loop
// starts at 2 and settles on "Group 2".
std::string ZoneLayout::next_zone_name() const {
    std::string name = "Group " + std::to_string(zones_.size() + 1);
    for (int i = 2; zones_.contains(name); ++i)
        name = "Group " + std::to_string(i);
    return name;
}

// For a zone whose corner is at (300, 200) on the canvas, x must lie between 290 and 300 and y
// between 190 and 200, ends excluded.
bool ZoneLayout::on_resize_handle(const std::string& name, double x, double y) const {
    const ZoneRect r = coords(name);
    const double right = r.x2 * canvas_width_, bottom = r.y2 * canvas_height_;
    return right - resize_handle_size < x && x < right && bottom - resize_handle_size < y && y < bottom;
}

// The x result is stored in r before y is tried, so a diagonal drag against a neighbour can still
// slide along it. A true flag means the clamped step was accepted, even if the clamp left the edge
// where it was.
ZoneLayout::DragResult ZoneLayout::drag(const std::string& name, Drag mode, double dx, double dy) {
    DragResult moved;
    if (!contains(name)) return moved;
    ZoneRect r = coords(name);
    if (mode == Drag::Move) {
        const double w = r.width(), h = r.height();
        // The step is shortened at the border, not refused: x1 = 0.6 with width 0.3 and dx = 0.2
        // stops at 0.7. Applying the lower bound last pins a zone wider than the canvas to 0.
        const double x1 = std::max(std::min(r.x1 + dx, 1 - w), 0.0);
        if (!overlaps(name, {x1, r.y1, x1 + w, r.y2})) {
            r.x1 = x1;
            r.x2 = x1 + w;
            moved.x = true;
        }
        const double y1 = std::max(std::min(r.y1 + dy, 1 - h), 0.0);
        if (!overlaps(name, {r.x1, y1, r.x2, y1 + h})) {
            r.y1 = y1;
            r.y2 = y1 + h;
            moved.y = true;
        }
    } else {
        // The minimum size is applied last and so wins over the border at 1.
        const double x2 = std::max(std::min(r.x2 + dx, 1.0), r.x1 + min_zone_size);
        if (!overlaps(name, {r.x1, r.y1, x2, r.y2})) {
            r.x2 = x2;
            moved.x = true;
        }
        const double y2 = std::max(std::min(r.y2 + dy, 1.0), r.y1 + min_zone_size);
        if (!overlaps(name, {r.x1, r.y1, r.x2, y2})) {
            r.y2 = y2;
            moved.y = true;
        }
    }
    set_coords(name, r);
    return moved;
}

// The name is stored both as the key and inside the record; replace_zone updates the two together.
// A zone already under this name is overwritten.
void ZoneLayout::add_zone(const std::string& name, const std::string& color, const ZoneRect& where) {
    Json zone = Json::object();
    zone["name"] = name;
    zone["color"] = color;
    zone["coords"] = Json::array({where.x1, where.y1, where.x2, where.y2});
    zone["spacing"] = default_spacing;
    zones_[name] = std::move(zone);
}

void ZoneLayout::remove_zone(const std::string& name) {
    zones_.erase(name);
}

void ZoneLayout::replace_zone(const std::string& old_name, const std::string& new_name,
                              const ZoneRect& where) {
    // The record is copied before the erase, so its other members survive and old_name may equal
    // new_name. If new_name belongs to a different zone, that zone's record is overwritten.
    Json zone = zones_.contains(old_name) ? zones_[old_name] : Json::object();
    zones_.erase(old_name);
    if (!zone.is_object()) zone = Json::object();
    zone["name"] = new_name;
    zone["coords"] = Json::array({where.x1, where.y1, where.x2, where.y2});
    zones_[new_name] = std::move(zone);
}

// The old zones are dropped first, even when desktop_zones turns out not to be an object. The
// argument must therefore not be this layout's own zones().
std::vector<std::string> ZoneLayout::load_pixels(const Json& desktop_zones, int width, int height) {
    std::vector<std::string> skipped;
    zones_ = Json::object();
    if (!desktop_zones.is_object()) return skipped;
    for (const auto& [name, stored] : desktop_zones.items()) {
        if (!stored.is_object()) {
            skipped.push_back(name);
            continue;
        }
        // Copying the whole record carries its other members along; only coords is replaced. Even
        // positions are x values and are divided by the width, odd ones by the height: 960 on a
        // screen 1920 wide becomes 0.5.
        Json zone = stored;
        double fractions[4] = {0, 0, 0, 0};
        const auto c = stored.find("coords");
        if (c != stored.end() && c->is_array())
            for (std::size_t i = 0; i < 4 && i < c->size(); ++i)
                if ((*c)[i].is_number()) fractions[i] = (*c)[i].get<double>() / (i % 2 == 0 ? width : height);
        zone["coords"] = Json::array({fractions[0], fractions[1], fractions[2], fractions[3]});
        zones_[name] = std::move(zone);
    }
    return skipped;
}

// Uses the screen size given here, not the canvas size. The desktop:: prefix is needed because
// this member hides the free function of the same name.
Json ZoneLayout::to_pixels(int width, int height) const {
    Json result = Json::object();
    for (const auto& [name, zone] : zones_.items()) {
        Json record = zone;
        const ZoneRect c = coords(name);
        record["coords"] = Json::array({desktop::to_pixels(c.x1, width), desktop::to_pixels(c.y1, height),
                                        desktop::to_pixels(c.x2, width), desktop::to_pixels(c.y2, height)});
        result[name] = std::move(record);
    }
    return result;
}

ZoneRect edited_rect(const ZoneRect& current, const std::array<std::optional<double>, 4>& typed) {
    ZoneRect r;
    r.x1 = typed[0].value_or(current.x1);
    r.y1 = typed[1].value_or(current.y1);
    // An edge whose start and size were both left as shown stays exactly where it was.
    r.x2 = !typed[0] && !typed[2] ? current.x2 : r.x1 + typed[2].value_or(current.width());
    r.y2 = !typed[1] && !typed[3] ? current.y2 : r.y1 + typed[3].value_or(current.height());
    return r;
}

} // namespace tessaly::desktop
