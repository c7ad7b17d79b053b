// One reading of each system reader on this machine, and of all of them
// together as a sampler tick takes them.
#include "readers/BatteryReader.h"
#include "readers/BluetoothReader.h"
#include "readers/CPUReader.h"
#include "readers/DiskReader.h"
#include "readers/GPUReader.h"
#include "readers/InterfaceReader.h"
#include "readers/MemoryReader.h"
#include "readers/NetTopReader.h"
#include "readers/SensorReader.h"
#include "readers/SleepBlockerReader.h"
#include "readers/ThermalStateReader.h"

#include <benchmark/benchmark.h>

using namespace tarnel;

namespace {

// Most benchmarks here hand readEach a lambda with the call to time. It makes one reader, calls
// the lambda once untimed and then times it on that same object, so what the reader keeps between
// calls is already there. Sleep blockers and Bluetooth are read by free functions and are timed
// directly, without a first untimed call. AllReaders follows the pattern of readEach with one
// object of each reader type.
template <typename Reader, typename Read>
void readEach(benchmark::State& state, Read read)
{
    Reader reader;
    read(reader); // the first reading discovers what later ones reuse
    for (auto _ : state)
        read(reader);
}

void CPU(benchmark::State& state)
{
    // DoNotOptimize makes the result count as used, so the compiler can't drop work whose result
    // nobody reads.
    readEach<CPUReader>(state, [](CPUReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void Memory(benchmark::State& state)
{
    readEach<MemoryReader>(state, [](MemoryReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void Disk(benchmark::State& state)
{
    readEach<DiskReader>(state, [](DiskReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void DiskVolumes(benchmark::State& state)
{
    // The untimed first call is readVolumes() too, so read() never runs on this reader.
    readEach<DiskReader>(state, [](DiskReader& r) { benchmark::DoNotOptimize(r.readVolumes()); });
}
void Network(benchmark::State& state)
{
    readEach<InterfaceReader>(state, [](InterfaceReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void Battery(benchmark::State& state)
{
    readEach<BatteryReader>(state, [](BatteryReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void Sensors(benchmark::State& state)
{
    readEach<SensorReader>(state, [](SensorReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void GPU(benchmark::State& state)
{
    // Set against GPUPerProcess, which passes true, this shows what the per-process part adds.
    readEach<GPUReader>(state, [](GPUReader& r) { benchmark::DoNotOptimize(r.read(false)); });
}
void GPUPerProcess(benchmark::State& state)
{
    readEach<GPUReader>(state, [](GPUReader& r) { benchmark::DoNotOptimize(r.read(true)); });
}
void Thermal(benchmark::State& state)
{
    readEach<ThermalStateReader>(state, [](ThermalStateReader& r) { benchmark::DoNotOptimize(r.read()); });
}
void PerProcessNetwork(benchmark::State& state)
{
    // read() is called for its effect on the reader and rates() then gives the figures; both are
    // inside the timing.
    readEach<NetTopReader>(state, [](NetTopReader& r) {
        r.read();
        benchmark::DoNotOptimize(r.rates());
    });
}
void SleepBlockers(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readSleepBlockers());
}
void Bluetooth(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readBluetoothBatteries());
}

// Every system reader once, as one sampler tick reads them (the graphics
// reader with its per-process part; the containers reader runs `docker` off
// the sampler's queue and is not part of a tick).
void AllReaders(benchmark::State& state)
{
    // The readers live outside the tick, so each tick finds them as the one before left them.
    CPUReader cpu;
    MemoryReader memory;
    DiskReader disk;
    InterfaceReader network;
    BatteryReader battery;
    SensorReader sensors;
    GPUReader gpu;
    ThermalStateReader thermal;
    NetTopReader perProcess;
    auto tick = [&] {
        benchmark::DoNotOptimize(cpu.read());
        benchmark::DoNotOptimize(memory.read());
        // The volumes are not read in a tick, so the DiskVolumes time is no part of this total.
        benchmark::DoNotOptimize(disk.read());
        benchmark::DoNotOptimize(network.read());
        benchmark::DoNotOptimize(battery.read());
        benchmark::DoNotOptimize(sensors.read());
        benchmark::DoNotOptimize(gpu.read(true));
        benchmark::DoNotOptimize(thermal.read());
        // Only read() here, while PerProcessNetwork also times rates(); the single times therefore
        // don't add up exactly to this one.
        perProcess.read();
        benchmark::DoNotOptimize(readSleepBlockers());
        benchmark::DoNotOptimize(readBluetoothBatteries());
    };
    // Untimed, as the first call in readEach is.
    tick();
    for (auto _ : state)
        tick();
}

} // namespace

// Each function is registered under its own name, which the benchmark filter searches as a regular
// expression: "Disk" also picks DiskVolumes, while "^Disk$" picks this one alone.
BENCHMARK(CPU)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memory)->Unit(benchmark::kMicrosecond);
BENCHMARK(Disk)->Unit(benchmark::kMicrosecond);
BENCHMARK(DiskVolumes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Network)->Unit(benchmark::kMicrosecond);
BENCHMARK(Battery)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sensors)->Unit(benchmark::kMicrosecond);
BENCHMARK(GPU)->Unit(benchmark::kMicrosecond);
BENCHMARK(GPUPerProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(Thermal)->Unit(benchmark::kMicrosecond);
BENCHMARK(PerProcessNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(SleepBlockers)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bluetooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(AllReaders)->Unit(benchmark::kMicrosecond);
