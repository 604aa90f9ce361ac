// dorvan: employee login, the tokens kalvex accepts, and the order webhooks.
#include "dorvan/principal_auth_service.h"

int main() { return service::WebServiceHost::runProgram<Dorvan::Tqueloauthservice>(); }
