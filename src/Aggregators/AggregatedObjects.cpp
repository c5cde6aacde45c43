/*
 * Clears the HSDA aggregated objects, then the TSDA ones; re-initialisation is that clearing
 * alone.
 */
#include "Aggregators/AggregatedObjects.h"

#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"

void ClearAggregatedObjects()
{
    ClearAggregatedHSDAObjects();
    ClearAggregatedTSDAObjects();
}

void Reinitialize()
{
    ClearAggregatedObjects();
}
