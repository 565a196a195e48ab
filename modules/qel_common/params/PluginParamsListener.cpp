#include "qel_common/params/PluginParamsListener.h"

void PluginParamsListener::floatParamChanged(int, float, float, bool) {}
void PluginParamsListener::intParamChanged(int, int, int, bool) {}
void PluginParamsListener::boolParamChanged(int, bool, bool, bool) {}
void PluginParamsListener::paramsReset() {}
