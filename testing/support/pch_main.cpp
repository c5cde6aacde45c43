// Owner of the precompiled header the test executables share; never run.
int main()
{
    return 0;
}
