// Packets of the rate-line shape: decode 100,000 rows into a dataset, scroll
// them end to end reading a calculated field, save them as XML.
#include "ClientDataSet.h"
#include "DataPacket.h"
#include <QBuffer>
#include <QCborValue>
#include <QHash>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Times a client dataset on one synthetic packet: decoding it in two ways, scrolling, sorting with
// a filter and a search, and writing XML. LineDefs gives the column layout to both sides, to
// PacketOf for the packet's field list and to PrepareLines for the dataset's fields, so the two
// agree. PacketBytes keeps one encoded copy for the whole run, and Load feeds it to a dataset.
// After the benchmarks, main reports the peak memory and then decodes a larger packet of its own.
constexpr int Rows = 100000;

// The columns of a rate line.
TFieldDefs LineDefs() {
    TFieldDefs d;
    d.Add("ACT_USUA", ftString, 8, true);
    d.Add("ACT_HORA", ftDateTime, 0, true);
    d.Add("ACT_ESTA", ftString, 1, true);
    d.Add("COD_EMPR", ftSmallint, 0, true).InKey = true;
    d.Add("TIP_CIUD", ftString, 1);
    d.Add("COD_PAIS", ftSmallint);
    d.Add("COD_DPTO", ftSmallint);
    d.Add("COD_MPIO", ftSmallint);
    d.Add("COD_LOCA", ftSmallint);
    d.Add("VAL_ALOJ", ftFloat);
    d.Add("SEC_RANG", ftInteger, 0, true).InKey = true;
    d.Add("COD_RANG", ftSmallint, 0, true).InKey = true;
    return d;
}

// Cells go into a row by position, in the order of LineDefs, so a column added there needs its
// cell here at the same place. Row i = 1500 gets user USR45 (1500 % 97), SEC_RANG 1502 and
// COD_RANG 2.
QByteArray PacketOf(int count) {
    const TFieldDefs defs = LineDefs();
    QCborArray rows;
    static const char* kinds[] = {"P", "T", "R"};
    for (int i = 0; i < count; ++i) {
        QCborArray r;
        r.append(QStringLiteral("USR%1").arg(i % 97));
        // Days stop at 28, so the date exists in every month. The parts repeat together after
        // 21,000 rows, so 100,000 rows carry 21,000 different stamps.
        r.append(ValueToCbor(EncodeDate(2024, 1 + i % 12, 1 + i % 28) + EncodeTime(i % 24, i % 60, i % 60, i % 1000),
                             ftDateTime));
        r.append(QStringLiteral("A"));
        r.append(1);
        r.append(QString::fromLatin1(kinds[i % 3]));
        r.append(169);
        r.append(i % 99);
        r.append(i % 999);
        // COD_LOCA is null in every row, so decoding also meets empty cells.
        r.append(QCborValue(QCborValue::Null));
        r.append(85000.0 + i * 0.25);
        r.append(i + 2);
        r.append(1 + i / 1000);
        rows.append(r);
    }
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), FieldDefsToCbor(defs));
    packet.insert(QStringLiteral("rows"), rows);
    return QCborValue(packet).toCbor();
}

const QByteArray& PacketBytes() {
    static const QByteArray bytes = PacketOf(Rows);
    return bytes;
}

void PrepareLines(TClientDataSet& ds);

// The best of three decodings of a million lines into a dataset, in seconds.
double DecodeMillion() {
    const QByteArray bytes = PacketOf(1000000);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        TClientDataSet ds;
        PrepareLines(ds);
        // The clock starts once the fields are ready and is read before ds is destroyed, so
        // neither set-up nor release counts.
        const auto start = std::chrono::steady_clock::now();
        ds.LoadFromPacketBytes(bytes);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A run that lost rows gives -1, which main prints in place of the seconds.
        if (ds.RecordCount() != 1000000) return -1;
        best = std::min(best, s);
    }
    return best;
}

// A detail dataset with its calculated place name.
void PrepareLines(TClientDataSet& ds) {
    const TFieldDefs defs = LineDefs();
    for (const TFieldDef& d : defs.Items()) ds.AddField(d.Name, d.DataType, d.Size);
    ds.AddField("DtfNmbPais", ftString, 30, fkCalculated)->SetReadOnly(true);
    // Static, so that the lambda can use it without a capture and it still exists when the handler
    // runs after PrepareLines has returned. Its one key is the country that PacketOf writes in
    // every row.
    static const QHash<int, QString> names{{169, QStringLiteral("COLOMBIA")}};
    ds.OnCalcFields = [](TDataSet* d) {
        d->FieldByName("DtfNmbPais")->SetAsString(names.value(d->FieldByName("COD_PAIS")->AsInteger()));
    };
}

void Load(TClientDataSet& ds) { ds.LoadFromPacketBytes(PacketBytes()); }

// Bytes streamed straight into the rows.
void BM_DecodePacketBytes(benchmark::State& state) {
    for (auto _ : state) {
        TClientDataSet ds;
        // Creating the fields and destroying the dataset fall inside the timed loop here and in
        // the tree variant, so the two stay comparable.
        PrepareLines(ds);
        Load(ds);
        if (ds.RecordCount() != Rows) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.SetBytesProcessed(state.iterations() * PacketBytes().size());
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * Rows, benchmark::Counter::kIsRate);
}

// Bytes decoded to a CBOR value tree first, then loaded (a provider's Fetch).
void BM_DecodePacketTree(benchmark::State& state) {
    for (auto _ : state) {
        TClientDataSet ds;
        PrepareLines(ds);
        ds.LoadFromPacket(QCborValue::fromCbor(PacketBytes()).toMap());
        if (ds.RecordCount() != Rows) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * Rows, benchmark::Counter::kIsRate);
}

void BM_ScrollWithCalculatedField(benchmark::State& state) {
    TClientDataSet ds;
    PrepareLines(ds);
    Load(ds);
    TField* name = ds.FieldByName("DtfNmbPais");
    for (auto _ : state) {
        qint64 chars = 0;
        ds.First();
        while (!ds.Eof()) {
            chars += name->AsString().size();
            ds.Next();
        }
        // Makes the sum count as used, so the compiler cannot drop the reads that the loop is
        // there to time.
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * Rows, benchmark::Counter::kIsRate);
}

// The rows ordered by two columns, filtered, and a row looked for by a text.
void BM_SortFilterLocate(benchmark::State& state) {
    TClientDataSet ds;
    PrepareLines(ds);
    Load(ds);
    for (auto _ : state) {
        ds.SetIndexFieldNames(QStringLiteral("COD_MPIO;SEC_RANG"));
        // Keeps the rows where i % 99 is 5, which is 1,011 of the 100,000.
        ds.SetFilter(QStringLiteral("COD_DPTO = 5"));
        ds.SetFiltered(true);
        if (ds.RecordCount() == 0) state.SkipWithError("nothing kept");
        ds.SetFiltered(false);
        ds.SetIndexFieldNames(QString());
        // Searches for the last row of the packet, with the filter and the order already removed.
        // For i = 99999 the user is USR89 and SEC_RANG is 100001, a number no other row has.
        if (!ds.Locate(QStringLiteral("ACT_USUA;SEC_RANG"), QVariantList{QStringLiteral("USR%1").arg((Rows - 1) % 97), Rows + 1}, 0))
            state.SkipWithError("not found");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_SaveXml(benchmark::State& state) {
    TClientDataSet ds;
    PrepareLines(ds);
    Load(ds);
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ds.SaveToStream(out, dfXML);
        // Every pass writes the same rows to a new buffer, so the last size stands for all passes
        // in the bytes figure below.
        bytes = out.size();
    }
    state.SetItemsProcessed(state.iterations() * Rows);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * Rows, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DecodePacketBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePacketTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollWithCalculatedField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortFilterLocate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXml)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; whatever is left is reported and ends
    // the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PacketBytes();   // built once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    // Read before DecodeMillion, whose packet is ten times larger and would raise the peak. Linux
    // gives ru_maxrss in kilobytes, hence the division by 1024.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("packet: %d rows, %lld bytes; peak memory (ru_maxrss): %.1f MB\n", Rows,
                static_cast<long long>(PacketBytes().size()), usage.ru_maxrss / 1024.0);
    std::printf("decode 1000000 lines: %.3f s\n", DecodeMillion());
    return 0;
}
