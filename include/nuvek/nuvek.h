#pragma once

// The whole public interface of the nuvek library.
#include "nuvek/Analysis.h"
#include "nuvek/AnalysisOptions.h"
#include "nuvek/Error.h"
#include "nuvek/ExecutionOptions.h"
#include "nuvek/Extrema.h"
#include "nuvek/FftPlan.h"
#include "nuvek/GaussianSmooth.h"
#include "nuvek/NumberText.h"
#include "nuvek/Profile.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "nuvek/ScoreFiles.h"
#include "nuvek/SpectralWeighting.h"
#include "nuvek/Version.h"
