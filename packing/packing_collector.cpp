/*
 * Takes over both path strings and touches no file yet.
 */
#include "packing/packing_collector.h"

#include <utility>

PackingCollector::PackingCollector(std::string listPath, std::string stagingRoot)
    : listPath(std::move(listPath)), stagingRoot(std::move(stagingRoot)) {}
