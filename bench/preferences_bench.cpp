// What one save of the preferences costs with many configurations: the program saves after every
// click, so this must stay far below what a user could notice.
#include "plist/xml_dictionary.h"
#include "prefs/preferences.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds a full set of preferences in memory, with each configuration selecting five calendars and
// one server, so the size of the saved file grows in step with the number of configurations.
DictPtr preferencesWith(int configurations)
{
    DictPtr prefs = PlistDict::create();
    prefs->set(QStringLiteral("defaultCal"), QStringLiteral("Config_0"));
    DictPtr calendars = PlistDict::create();
    for (int i = 0; i < configurations; ++i) {
        DictPtr record = PlistDict::create();
        // Alternates between true and false, so both values occur in the written text.
        record->set(QStringLiteral("auto"), i % 2 == 0);
        record->set(QStringLiteral("today"), false);
        record->set(QStringLiteral("import"), false);
        record->set(QStringLiteral("status"), QStringLiteral("Done"));
        record->set(QStringLiteral("dirty"), false);
        // A double, because the value is above 2,147,483,647 and would not fit a signed 32-bit
        // integer. Adding i makes the stamps differ.
        record->set(QStringLiteral("lastUpdate"), 3900000000.0 + i);
        DictPtr selected = PlistDict::create();
        for (int c = 0; c < 5; ++c)
            selected->set(QStringLiteral("Calendar %1").arg(c), std::int32_t(14));
        record->set(QStringLiteral("selectedCalendars"), selected);
        DictPtr servers = PlistDict::create();
        servers->set(QStringLiteral("My server"), std::int32_t(1));
        record->set(QStringLiteral("selectedServers"), servers);
        calendars->set(QStringLiteral("Config_%1").arg(i), record);
    }
    prefs->set(QStringLiteral("calendars"), calendars);
    prefs->set(QStringLiteral("servers"), PlistDict::create());
    prefs->set(QStringLiteral("calPrefixes"), PlistDict::create());
    prefs->set(QStringLiteral("wSize"), Preferences::IntegerArrayToCollection({350, 613}));
    prefs->set(QStringLiteral("wPosition"), Preferences::IntegerArrayToCollection({140, 180}));
    return prefs;
}

// The count comes from the Arg() values at the registration. The preferences and the folder are
// made before the loop and so stay out of the time; the iterations all save to the same path, so
// from the second on an existing file is replaced.
void BM_SavePreferences(benchmark::State& state)
{
    const DictPtr prefs = preferencesWith(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com.zozuror.Dizerud2.plist"));
    for (auto _ : state) {
        if (!XMLDictionary::SaveXML(*prefs, file, true))
            state.SkipWithError("save failed");
    }
}
// One configuration shows the fixed cost of a save; 500 show how it grows.
BENCHMARK(BM_SavePreferences)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond);

// Parses from text exported once before the loop, so no file access is in the time.
void BM_LoadPreferences(benchmark::State& state)
{
    const DictPtr prefs = preferencesWith(static_cast<int>(state.range(0)));
    const QByteArray text = XMLDictionary::ExportXMLString(*prefs, true);
    for (auto _ : state) {
        // A fresh dictionary per iteration keeps earlier contents from affecting the load;
        // creating and destroying it is part of the time.
        PlistDict loaded;
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(XMLDictionary::LoadXML(loaded, text));
    }
}
BENCHMARK(BM_LoadPreferences)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own options, such as a filter, from the command line, so it must come
    // before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
