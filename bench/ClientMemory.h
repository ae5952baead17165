#pragma once
// The memory a client dataset holds once it has opened a large fetch over
// HTTP, against the size of the packet that came on the wire.
#include <QString>

class SDCOMConnection;

struct TClientMemory {
    double datasetMb = 0;   // resident size the open dataset adds
    double wireMb = 0;      // the encoded packet
    double Ratio() const { return wireMb > 0 ? datasetMb / wireMb : 0; }
};

TClientMemory MeasureClientMemory(SDCOMConnection& connection, const QString& provider, const QString& sql);
