#include "installer/Installation.h"

int main(int argc, char** argv)
{
    return Zur::Vorn::Installer::RunInstallation(argc, argv);
}
