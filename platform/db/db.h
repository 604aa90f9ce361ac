#pragma once
// The data layer: connections and the pool, values, field kinds, datasets
// with cached updates, queries with named parameters.
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/query.h"
#include "platform/db/value.h"
