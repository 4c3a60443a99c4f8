/*
 * Builds the camera's map of sample directions and keeps it across frames. ViewOf captures the
 * camera at the host's current time in film units, and MakeMapRow evaluates one ray per kept
 * sample of an image row and turns them into records for a layout. Before each frame prepare is
 * called, threads then call keep for their rows, and stopped and rowsRead are asked after the
 * threads are joined; a map that passes its byte limit stops keeping and drops its rows.
 */
#include "map/camera_map.h"

#include "camera/channel_names.h"
#include "minihost/camera_access.h"

#include <algorithm>

namespace {

constexpr double kFilmHeight = 1.0;

// Counts capacity, not size, because that is what the row holds in memory; each covered entry is
// two bytes.
size_t BytesOf(const MapRow &row) {
    return row.records.capacity() + row.covered.capacity() * sizeof(std::uint16_t);
}

} // namespace

CameraView ViewOf(minihost::Camera &camera, const RenderSettings &settings) {
    const double filmWidth = kFilmHeight * settings.width / settings.height;
    CameraView view;
    view.handler = &camera.handler();
    view.instance = camera.instance();
    view.access = minihost::AccessFor(camera.item(), filmWidth, kFilmHeight);
    // The shifts as the host's channels hold them now, in film units.
    view.shiftX = camera.channelValue(kHShiftChannel) * filmWidth;
    view.shiftY = camera.channelValue(kVShiftChannel) * kFilmHeight;
    // Half the film height, squared: with the film 1 unit high this is 0.25.
    view.radiusSquared = kFilmHeight * kFilmHeight / 4;
    return view;
}

long MakeMapRow(const CameraView &view, const RenderSettings &settings, const RecordLayout &layout,
                int y, MapScratch *scratch, MapRow *row) {
    // Each thread hands the camera a record of its own.
    const host::CameraAccess access = view.access;
    const int n = settings.samples;
    row->records.clear();
    row->covered.clear();
    // Reset here so that row->rows, copied at the end, holds only the panorama rows that this
    // image row's records read.
    scratch->records.rows = RowSpan{};
    scratch->directions.resize(static_cast<size_t>(n) * n);
    Direction *directions = scratch->directions.data();
    long evaluated = 0;
    for (int x = 0; x < settings.width; ++x) {
        int count = 0;
        for (int sy = 0; sy < n; ++sy) {
            for (int sx = 0; sx < n; ++sx) {
                // Film coordinates: (0, 0) at the centre, y up, the film 1 unit high.
                const double u = (x + (sx + 0.5) / n) / settings.width;
                const double v = (y + (sy + 0.5) / n) / settings.height;
                const double filmX = (u - 0.5) * access.filmWidth;
                const double filmY = (0.5 - v) * access.filmHeight;
                if (settings.leavesOut() && !view.inCircle(filmX, filmY)) {
                    continue;
                }
                host::CameraRay ray;
                view.handler->evaluate(view.instance, filmX, filmY, &ray, &access);
                directions[count++] = {ray.direction[0], ray.direction[1], ray.direction[2]};
            }
        }
        const int looked =
            AddRecord(layout, directions, count, n * n, &scratch->records, &row->records);
        // What lies outside the panorama's own field of view is left out as well.
        if (settings.leavesOut()) {
            row->covered.push_back(static_cast<std::uint16_t>(looked));
        }
        evaluated += count;
    }
    row->rows = scratch->records.rows;
    return evaluated;
}

CameraMap::CameraMap(int height, double limitBytes)
    : rows_(height), made_(height, 0), limitBytes_(limitBytes) {}

void CameraMap::prepare(const RecordLayout &layout) {
    // Rows are reused only when the layout matches and the map never passed its limit; keeping_ is
    // not reset here, so once it is false every call drops the rows.
    if (layout == layout_ && keeping_.load()) {
        return;
    }
    for (size_t y = 0; y < rows_.size(); ++y) {
        // Swapping with an empty row frees the memory, which clear would keep.
        MapRow().records.swap(rows_[y].records);
        MapRow().covered.swap(rows_[y].covered);
        made_[y] = 0;
    }
    bytes_ = 0;
    rowsMade_ = 0;
    layout_ = layout;
}

void CameraMap::keep(int y, const MapRow &row) {
    rows_[y].records.assign(row.records.begin(), row.records.end());
    rows_[y].covered.assign(row.covered.begin(), row.covered.end());
    rows_[y].rows = row.rows;
    made_[y] = 1;
    ++rowsMade_;
    // The atomic add yields the new total, so each thread tests its own sum; the row just copied
    // stays kept for the rest of the frame.
    if (static_cast<double>(bytes_ += BytesOf(rows_[y])) > limitBytes_) {
        keeping_ = false;
    }
}

std::optional<RowSpan> CameraMap::rowsRead() const {
    if (!keeping_.load() || rowsMade_.load() < static_cast<int>(rows_.size())) {
        return std::nullopt;
    }
    RowSpan read;
    for (const MapRow &row : rows_) {
        read.add(row.rows);
    }
    return read;
}

bool CameraMap::stopped(double *wouldTakeBytes) {
    if (keeping_.load() || reported_) {
        return false;
    }
    reported_ = true;
    // Average bytes per made row times the height: 100 rows holding 500 MB of a 1000-row image
    // report 5000 MB. The max keeps the division off zero.
    const int made = std::max(1, rowsMade_.load());
    *wouldTakeBytes = bytes() / made * static_cast<double>(rows_.size());
    // A map that stopped keeps nothing: the rows it has would serve only part of a frame.
    prepare(layout_);
    return true;
}
