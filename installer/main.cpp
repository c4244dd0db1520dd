/*
 * Hands the command line to RunInstallation and exits with its result.
 */
#include "Installation.h"

int main(int argc, char** argv)
{
    return RunInstallation(argc, argv);
}
