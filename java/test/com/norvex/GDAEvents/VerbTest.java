package com.norvex.GDAEvents;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.List;
import java.util.Vector;
import org.junit.jupiter.api.Test;

/**
 * The verbs of a change event: the library reads them as static fields of type {@code Verb}, for its codes 1 to 5 in
 * this order, and hands them to Java in a {@link Vector}.
 */
class VerbTest {
    private static final List<String> BY_CODE = List.of("CREATED", "CHANGED", "CLOSED", "CANCELED", "DELETED");

    @Test
    void eachVerbIsAPublicStaticFieldOfItsType() throws Exception {
        assertEquals(BY_CODE.size(), Verb.values().length);
        for (int i = 0; i < BY_CODE.size(); i++) {
            Field f = Verb.class.getField(BY_CODE.get(i));
            int mod = f.getModifiers();
            assertTrue(Modifier.isPublic(mod) && Modifier.isStatic(mod) && Modifier.isFinal(mod), f.toString());
            assertEquals(Verb.class, f.getType());
            assertSame(Verb.values()[i], f.get(null));
        }
    }

    @Test
    void anEventCarriesItsVerbsInOrder() {
        ResourceChangeEvent event = new ResourceChangeEvent();
        Vector<Verb> verbs = new Vector<>(List.of(Verb.CREATED, Verb.DELETED, Verb.CREATED));
        event.setVerbs(verbs);
        assertEquals(List.of(Verb.CREATED, Verb.DELETED, Verb.CREATED), event.getVerbs());
    }
}
