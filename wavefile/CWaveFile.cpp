// Placeholder: the store is being written.
#include "wavefile/CWaveFile.h"
CWaveFile::CWaveFile() {}
CWaveFile::~CWaveFile() {}
