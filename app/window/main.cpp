#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/GlobalOptions.h"
#include "app/window/MainWindow.h"

int main(int argc, char* argv[]) {
    // Qt takes its own options (-platform, -style, ...) out of argv first.
    QApplication app(argc, argv);
    vizmo::MainWindowSetup setup;
    try {
        setup.options = vizmo::ParseGlobalOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const vizmo::UsageError& e) {
        std::fprintf(stderr, "vizmo: %s\n", e.what());
        return 2;
    }
    vizmo::MainWindow window(std::move(setup));
    window.show();
    return app.exec();
}
