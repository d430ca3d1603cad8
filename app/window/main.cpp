/*
 * Starts the program either as the standalone log viewer, when the arguments name a folder or a
 * file to view, or as the full main window with the update server switched on. A usage error exits
 * with 2, and a viewer that cannot open its data exits with 1. Otherwise the Qt event loop's
 * result is the exit code.
 */
#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/window/LogView.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowArguments.h"

int main(int argc, char* argv[]) {
    // Qt takes its own options (-platform, -style, ...) out of argv first.
    QApplication app(argc, argv);
    vizmo::WindowArguments args;
    try {
        // argv[0] is the program name, so only the arguments after it are parsed.
        args = vizmo::ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const vizmo::UsageError& e) {
        std::fprintf(stderr, "vizmo: %s\n", e.what());
        return 2;
    }
    if (args.viewFolder || args.viewFile) {
        // The viewer alone: no adapter, no configuration of its own.
        vizmo::LogView view;
        try {
            if (args.viewFolder)
                view.SetDataFolder(QString::fromStdString(*args.viewFolder));
            else
                view.OpenFile(QString::fromStdString(*args.viewFile));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vizmo: %s\n", e.what());
            return 1;
        }
        view.show();
        return app.exec();
    }
    vizmo::MainWindowSetup setup;
    setup.options = std::move(args.options);
    setup.useUpdateServer = true;
    vizmo::MainWindow window(std::move(setup));
    window.show();
    return app.exec();
}
