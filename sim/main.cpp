// tarnex-sim: a virtual Tarnex module for trying and testing the tools without hardware.
#include "sim/commandline.h"
#include "sim/fleet.h"
#include "sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    tarnex::sim::SimOptions options;
    tarnex::sim::FleetChoice plant;
    if (const auto exitCode = tarnex::sim::parseCommandLine(argc, argv, options, &plant))
        return *exitCode;
    if (plant.wanted()) {
        tarnex::sim::FleetOptions fleet;
        static_cast<tarnex::sim::SimOptions&>(fleet) = options;
        fleet.modules = plant.modules;
        fleet.firstAddress = plant.firstAddress.value_or(options.ip);
        fleet.commandsOnStdin = plant.commandsOnStdin;
        return tarnex::sim::runFleetProgram(fleet);
    }

    // The signals are taken by sigwait below; every thread started after this inherits the mask,
    // so none of them is interrupted by a stop request.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tarnex::sim::Simulator simulator;
    std::string error;
    const auto ports = simulator.start(options, &error);
    if (!ports) {
        std::fprintf(stderr, "tarnex-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("tarnex-sim: ready discovery=%u console=%u panel=%u http=%u\n", ports->discovery, ports->console,
                ports->panel, ports->http);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    std::printf("tarnex-sim: stopped\n");
    std::fflush(stdout);
    return 0;
}
