#pragma once

// The camera's map: for every pixel, where its samples look, made from one CameraEvaluate per
// sample and kept across the frames of a sequence whose camera does not change.

#include "host/camera_records.h"
#include "map/pixel_records.h"
#include "map/render_settings.h"
#include "minihost/session.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The camera as the map asks it: its handler record and instance, the record the host hands it
// (the film 1 unit high, as wide as the image's aspect), and its image circle: film positions
// whose shifted distance from the centre is at most half the film height look at most half the
// field of view off axis.
struct CameraView {
    const host::CameraHandlerRecord *handler;
    void *instance;
    host::CameraAccess access;
    double shiftX, shiftY; // the shifts in film units
    double radiusSquared;

    bool inCircle(double filmX, double filmY) const {
        const double x = filmX + shiftX, y = filmY + shiftY;
        return x * x + y * y <= radiusSquared;
    }
};

// The view of the camera at the host's current time.
CameraView ViewOf(minihost::Camera &camera, const RenderSettings &settings);

// A row of the map: each pixel's record, one after another, and with the mask how many of its
// samples the mask keeps.
struct MapRow {
    Records records;
    std::vector<std::uint16_t> covered;
    RowSpan rows; // the panorama's rows its records read
};

// A thread's working space for making rows.
struct MapScratch {
    std::vector<Direction> directions;
    RecordScratch records;
    MapRow row;
};

// Asks the camera for the rays of row y's samples, one CameraEvaluate each (none for the samples
// the mask leaves out), and makes the row's records for the layout into row. Returns the
// CameraEvaluate calls made. Many threads make rows of one camera at once, each handing it a
// CameraAccess of its own, as the host's render threads do.
long MakeMapRow(const CameraView &view, const RenderSettings &settings, const RecordLayout &layout,
                int y, MapScratch *scratch, MapRow *row);

// The most memory a kept map may take; a map that would take more is not kept, and each frame
// asks the camera for its rays again.
constexpr double kMapMemoryLimitBytes = 2.0 * 1024 * 1024 * 1024;

// A map kept across frames: the rows made for one layout. A frame's threads each make or read
// rows of their own, so rows need no lock; the rows a frame made are read by later frames, after
// its threads were joined.
class CameraMap {
  public:
    CameraMap(int height, double limitBytes = kMapMemoryLimitBytes);

    // Before a frame gathered from an environment of the layout: rows made for another are
    // dropped.
    void prepare(const RecordLayout &layout);
    // Row y if the map has it; null if not.
    const MapRow *kept(int y) const { return made_[y] ? &rows_[y] : nullptr; }
    bool keeping() const { return keeping_.load(); }
    // Keeps a copy of row y, no larger than it needs. Past the limit the map stops keeping rows
    // and drops them after the frame.
    void keep(int y, const MapRow &row);
    // After a frame: true, once, when the map has passed its limit and stopped, with the
    // memory it would have taken.
    bool stopped(double *wouldTakeBytes);
    double bytes() const { return static_cast<double>(bytes_.load()); }
    // After a frame: the panorama's rows the map's records read, once it holds every row of
    // the image; unset until then.
    std::optional<RowSpan> rowsRead() const;

  private:
    std::vector<MapRow> rows_;
    std::vector<char> made_;
    RecordLayout layout_;
    double limitBytes_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<int> rowsMade_{0};
    std::atomic<bool> keeping_{true};
    bool reported_ = false;
};
