// The viewer's rules over the largest file a logger holds (524,288 records),
// without a window: memory held per record once the table and the chart are
// set up, and the time of the steps a window repeats (the chart's points, a
// sort, one screen of cell texts).
//
//   vizmo_viewer_model_bench [--records N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/DateTime.h"
#include "viewer/ViewerModel.h"

using namespace vizmo;

namespace {

// Resident memory now, in bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t records = 524'288;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--records") == 0) records = std::strtoull(argv[++i], nullptr, 10);

    const double before = ResidentBytes();
    ViewerModel viewer;
    {
        MeasurementColumns cols;
        cols.reserve(records);
        cols.displayedRows.reserve(records);
        const DateTime start = EncodeDateTime(2009, 4, 1, 0, 0, 0);
        Measurement m;
        for (std::size_t i = 0; i < records; ++i) {
            m.idx = static_cast<std::int32_t>(i);
            m.dateTime = start + static_cast<double>(i) / 96;
            m.t1 = 10 + static_cast<double>(i % 300) / 16;
            m.t2 = m.t1 - 1;
            m.t3 = i % 1000 == 0 ? -100 : m.t1 - 0.5625;
            m.hum = 500 + static_cast<std::int32_t>((i * 37) % 3000);
            m.mvs = i % 50 == 0 ? 1 : 0;
            AppendMeasurement(cols, m);
        }
        cols.deviceType = LoggerKind::dVizmo3;
        auto t0 = std::chrono::steady_clock::now();
        viewer.ShowFile(std::move(cols));
        std::printf("show file (table set up):   %8.2f ms\n", Since(t0));
    }
    auto t0 = std::chrono::steady_clock::now();
    const ChartPoints chart = viewer.Chart();
    std::printf("chart points (with marks):  %8.2f ms  (%zu points, %zu shakes)\n", Since(t0),
                chart.LineCount(), chart.MarkCount(ChartSeriesId::Shake));
    const double held = ResidentBytes() - before;
    std::printf("memory held:                %8.1f bytes a record (goal about 100)\n",
                held / static_cast<double>(records));

    t0 = std::chrono::steady_clock::now();
    viewer.Table().SortBy(TableColumn::T1);
    std::printf("sort by t1:                 %8.2f ms\n", Since(t0));

    t0 = std::chrono::steady_clock::now();
    std::size_t chars = 0;
    for (std::size_t r = 0; r < 50 && r < viewer.Table().RowCount(); ++r)
        for (int c = 0; c < kTableColumnCount; ++c)
            chars += viewer.Table().Text(r, static_cast<TableColumn>(c)).size();
    std::printf("one screen of cells (50x13): %7.3f ms  (%zu characters)\n", Since(t0), chars);
    return 0;
}
