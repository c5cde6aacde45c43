package com.norvex;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * The native methods: each is public and static, taking its handle as an argument, and no class declares two natives
 * of one name, so that every export keeps the short JNI name the library defines.
 */
class NativeDeclarationsTest {
    @Test
    void nativesArePublicStaticAndNeverOverloaded() {
        List<String> problems = new ArrayList<>();
        Set<String> classesWithNatives = new HashSet<>();
        for (Class<?> c : JavaSideClasses.all()) {
            Set<String> names = new HashSet<>();
            for (Method m : c.getDeclaredMethods()) {
                int mod = m.getModifiers();
                if (!Modifier.isNative(mod)) {
                    continue;
                }
                classesWithNatives.add(c.getName());
                if (!Modifier.isStatic(mod) || !Modifier.isPublic(mod)) {
                    problems.add("not public static: " + m);
                }
                if (!names.add(m.getName())) {
                    problems.add("overloaded: " + m);
                }
            }
        }
        assertEquals(List.of(), problems);
        assertTrue(classesWithNatives.contains("com.norvex.DAIS.DataAccess.Group.Manager"),
                classesWithNatives.toString());
        assertTrue(classesWithNatives.contains("com.norvex.GDAExtendedQuery.ResourceDescriptionSequenceIterator"),
                classesWithNatives.toString());
    }
}
