#pragma once

#include "ItemKind.h"

#include "Product/PathPlan.h"

// The run forms its paths as every tool of the product does.
using ItemPaths = Zur::Vorn::Product::ItemPaths;
using PathPlan = Zur::Vorn::Product::PathPlan;
