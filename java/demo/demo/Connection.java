package demo;

/** What the library's factories are given to reach the bus: the provider URL and the node's credentials. */
record Connection(String initialContext, String user, String password) {
}
