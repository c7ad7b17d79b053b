#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The process-wide table of sync-service names: a node keeps a one-byte index
// instead of a text. Index 0 means none; 255 a service that found the table full.
namespace tarnel {

std::mutex& syncServiceLock();

// The caller holds syncServiceLock().
uint8_t syncServiceIndex(const std::string& name);

// Takes the lock itself; indices past the table read "a cloud service".
std::string syncServiceName(uint8_t index);

// Takes the lock around syncServiceIndex.
uint8_t internSyncService(const std::string& name);

} // namespace tarnel
