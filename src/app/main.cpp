/*
 * The exit code is whatever startUp returns.
 */
#include "app/startup.h"

int main()
{
    return tavimo::startUp();
}
