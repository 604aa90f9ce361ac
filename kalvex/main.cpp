// kalvex: the store database as a JSON API.
#include "kalvex/api_kalvex.h"

int main() { return service::WebServiceHost::runProgram<Kalvex::TApiKalvex>(); }
