package com.norvex.DAFUpdate;

import com.norvex.DAFDescriptions.ResourceDescriptionSequence;

/** An update of the model: headers, preconditions, and the forward and reverse differences. */
public class DifferenceModel {
    private ResourceDescriptionSequence forwardDifferences;
    private ResourceDescriptionSequence headers;
    private ResourceDescriptionSequence preconditions;
    private ResourceDescriptionSequence reverseDifferences;

    public ResourceDescriptionSequence getForwardDifferences() {
        return forwardDifferences;
    }

    public void setForwardDifferences(ResourceDescriptionSequence forwardDifferences) {
        this.forwardDifferences = forwardDifferences;
    }

    public ResourceDescriptionSequence getHeaders() {
        return headers;
    }

    public void setHeaders(ResourceDescriptionSequence headers) {
        this.headers = headers;
    }

    public ResourceDescriptionSequence getPreconditions() {
        return preconditions;
    }

    public void setPreconditions(ResourceDescriptionSequence preconditions) {
        this.preconditions = preconditions;
    }

    public ResourceDescriptionSequence getReverseDifferences() {
        return reverseDifferences;
    }

    public void setReverseDifferences(ResourceDescriptionSequence reverseDifferences) {
        this.reverseDifferences = reverseDifferences;
    }
}
