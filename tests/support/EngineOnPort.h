#pragma once

#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "DriveSim.h"
#include "MemoryDump.h"
#include "TComPort.h"

#include <QTimer>
#include <functional>

// A port on the drive, an exchange on the port, and its ticks: what the window
// and the command-line tool both set up around the engine.
class EngineOnPort {
public:
    explicit EngineOnPort(DriveSim& sim) : exchange(&port) {
        port.SetPort(sim.SlavePath());
        port.Open();
        port.OnRxChar = [this](QObject*, int count) { exchange.Receive(port.ReadStr(count)); };
        QObject::connect(&ticks, &QTimer::timeout, [this] { exchange.Tick(); });
        ticks.start(ConsoleExchange::kTickMs);
    }

    // Runs a dump; the file's bytes in address order. numbering, when given,
    // is what earlier runs learnt of the console.
    DumpResult Dump(quint32 start, quint32 len, std::function<void(MemoryDump&)> during = {},
                    ListingAddress* numbering = nullptr) {
        MemoryDump dump(exchange, BlockPlan(start, len, "DF", "BS", "ST"));
        if (numbering)
            dump.UseNumbering(*numbering);
        file.clear();
        started = false;
        dump.OnStarted = [this] { started = true; };
        dump.OnBlock = [this, &dump, during](const MemoryDump::Block& block) {
            file += block.bytes;
            if (during)
                during(dump);
        };
        return dump.Run();
    }

    TComPort port;
    ConsoleExchange exchange;
    QTimer ticks;
    QByteArray file;
    bool started = false;
};
