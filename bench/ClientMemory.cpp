#include "ClientMemory.h"
#include "DataPacket.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "ServerRequests.h"
#include <QCoreApplication>
#include <QFile>
#include <malloc.h>

namespace {

qint64 ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Counts the packet's bytes as the reader takes them.
class TCountingReader final : public IResultReader {
public:
    TCountingReader(TFieldDefs& defs, std::vector<TRecord>& rows) : m_reader(defs, rows) {}
    qsizetype Read(const char* data, qsizetype size, bool& done) override {
        const qsizetype used = m_reader.Read(data, size, done);
        bytes += used;
        return used;
    }
    qint64 bytes = 0;
private:
    TCborPacketReader m_reader;
};

} // namespace

TClientMemory MeasureClientMemory(SDCOMConnection& connection, const QString& provider, const QString& sql) {
    TClientMemory m;
    {
        TFieldDefs defs;
        std::vector<TRecord> rows;
        TCountingReader counter(defs, rows);
        QCborArray args = server_requests::GetRecordsArgs(provider, sql);
        connection.AppServer().CallInto(QStringLiteral("AS_GetRecords"), args, counter);
        m.wireMb = counter.bytes / (1024.0 * 1024.0);
    }
    malloc_trim(0);
    const qint64 before = ResidentKb();
    {
        SClientDataSet ds;
        ds.SetRemoteServer(&connection);
        ds.SetProviderName(provider);
        ds.SetCommandText(sql);
        ds.Open();
        malloc_trim(0);
        m.datasetMb = (ResidentKb() - before) / 1024.0;
    }
    malloc_trim(0);
    return m;
}
