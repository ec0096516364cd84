// A small program on the real devices, for the tests that run it in a
// pseudo-terminal: it draws a line, then polls keys until it is told to end,
// to crash, or to run one of the commands it was given (the first is its
// screen program); u..z, Backspace and Ctrl+C it shows on row 5.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/devices/real_devices.h"

int main(int argc, char** argv) {
    using namespace korv::console;
    std::unique_ptr<RealDevices> devices;
    try {
        devices = openRealDevices();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    // Command 1 is also the screen program, which paints its backdrop again
    // when the terminal lost its picture.
    ConsoleSettings settings;
    if (argc > 1) settings.screenProgram = argv[1];
    Console console(devices->terminal(), devices->speaker(), devices->runner(), settings);
    try {
        console.setColour(30, 1);
        console.moveCursor(2, 1, false);
        console.writeText("READY");
        console.flush();
        std::string typed;
        for (;;) {
            std::string key = console.pollKey();
            if (key == "q") break;
            if (key == "s") {
                volatile int* nowhere = nullptr;
                *nowhere = 1;
            }
            if (key == "a") std::abort();
            if (key == "c") {
                // As the hand-off leaves the screen.
                console.setColour(7, 0);
                console.clearScreen();
                console.flush();
            }
            if (key.size() == 1 && key[0] >= '1' && key[0] <= '9' && key[0] - '0' < argc) {
                console.runCommand(argv[key[0] - '0']);
                console.moveCursor(3, 1, false);
                console.writeText("BACK" + key);
                console.flush();
                continue;
            }
            if (key.size() == 1 && key[0] >= 'u' && key[0] <= 'z') {
                typed += key;
            } else if (key == "\b") {
                typed += '<';
            } else if (key == "\x03") {
                typed += '^';
            } else {
                continue;
            }
            // Other keys it takes are shown on row 5, in the order they came.
            console.setColour(7, 0);
            console.moveCursor(5, 1, false);
            console.writeText("KEYS " + typed + ".");
            console.flush();
        }
    } catch (const TerminationRequest& request) {
        devices->restore();
        endBySignal(request.signal);
    }
    devices->restore();
    return 0;
}
