package com.norvex;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;

/** The com.norvex classes of the library's Java side, read from the jar or directory they were loaded from. */
final class JavaSideClasses {
    private static List<Class<?>> all;

    private JavaSideClasses() {
    }

    static synchronized List<Class<?>> all() {
        if (all == null) {
            all = Collections.unmodifiableList(scan());
        }
        return all;
    }

    private static List<Class<?>> scan() {
        List<String> names = new ArrayList<>();
        try {
            Path where = Path.of(
                    com.norvex.DAIS.Quality.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            if (Files.isDirectory(where)) {
                try (Stream<Path> files = Files.walk(where)) {
                    files.filter(f -> f.toString().endsWith(".class"))
                            .forEach(f -> names.add(where.relativize(f).toString().replace('\\', '/')));
                }
            } else {
                try (JarFile jar = new JarFile(where.toFile())) {
                    jar.stream().map(JarEntry::getName).filter(n -> n.endsWith(".class")).forEach(names::add);
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
        List<Class<?>> classes = new ArrayList<>();
        for (String name : names) {
            String cls = name.substring(0, name.length() - ".class".length()).replace('/', '.');
            // Nested classes are no binding targets; test classes may share the directory when built together.
            if (!cls.startsWith("com.norvex.") || cls.contains("$") || cls.endsWith("Test")
                    || cls.equals(JavaSideClasses.class.getName())) {
                continue;
            }
            try {
                classes.add(Class.forName(cls, false, JavaSideClasses.class.getClassLoader()));
            } catch (ClassNotFoundException e) {
                throw new IllegalStateException(e);
            }
        }
        return classes;
    }
}
