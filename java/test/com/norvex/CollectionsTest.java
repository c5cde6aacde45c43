package com.norvex;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.ParameterizedType;
import java.lang.reflect.Type;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

/**
 * The typed collections: native code looks up {@code add} and {@code get} by their typed signatures, which a class
 * that only extends {@code ArrayList<E>} lacks (its inherited members are erased to {@code Object}).
 */
class CollectionsTest {
    private static List<Class<?>> collections() {
        List<Class<?>> found = new ArrayList<>();
        for (Class<?> c : JavaSideClasses.all()) {
            if (List.class.isAssignableFrom(c)) {
                found.add(c);
            }
        }
        return found;
    }

    private static Class<?> elementType(Class<?> collection) {
        Type base = collection.getGenericSuperclass();
        assertTrue(base instanceof ParameterizedType, collection + " names its element type");
        return (Class<?>) ((ParameterizedType) base).getActualTypeArguments()[0];
    }

    /** A new element; two calls give two distinct objects, strings included. */
    private static Object sample(Class<?> type) throws ReflectiveOperationException {
        return type == String.class ? new String("uri") : type.getConstructor().newInstance();
    }

    @Test
    void everyCollectionOfTheBridgeIsFound() {
        List<String> names = new ArrayList<>();
        for (Class<?> c : collections()) {
            names.add(c.getName());
        }
        for (String expected : List.of("com.norvex.DAFIdentifiers.URISequence", "com.norvex.DAIS.ItemErrors",
                "com.norvex.GDAExtendedQuery.ResourceDescriptionSequences", "com.norvex.DAIS.HDA.ValueIO.TimeSeries")) {
            assertTrue(names.contains(expected), expected + " in " + names);
        }
    }

    @TestFactory
    Stream<DynamicTest> typedAddAndGetAreDeclaredAndKeepTheElements() {
        return collections().stream().map(c -> DynamicTest.dynamicTest(c.getSimpleName(), () -> {
            Class<?> element = elementType(c);

            Method add = c.getDeclaredMethod("add", element);
            assertEquals(boolean.class, add.getReturnType());
            assertTrue(Modifier.isPublic(add.getModifiers()) && !add.isBridge(), "typed add of " + c);
            Method get = null;
            for (Method m : c.getDeclaredMethods()) {
                if (m.getName().equals("get") && !m.isBridge()) {
                    get = m;
                }
            }
            assertTrue(get != null && Modifier.isPublic(get.getModifiers()), "covariant get of " + c);
            assertEquals(List.of(int.class), List.of(get.getParameterTypes()));
            assertEquals(element, get.getReturnType());

            // Called the way native code calls them: the typed methods, found by their exact parameter types.
            Object list = c.getConstructor().newInstance();
            Object first = sample(element);
            Object second = sample(element);
            assertTrue((Boolean) add.invoke(list, first));
            assertTrue((Boolean) add.invoke(list, second));
            assertSame(first, get.invoke(list, 0));
            assertSame(second, get.invoke(list, 1));
            assertEquals(2, ((List<?>) list).size());
            ((List<?>) list).clear();
            assertTrue(((List<?>) list).isEmpty());
        }));
    }
}
