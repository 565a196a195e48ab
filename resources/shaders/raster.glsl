// One raster row: a spectrum drawn as a filled trace (or steps in bar mode) over a quad. The row's
// buckets sit in the buffer texture from texel textureRow x resolution.x on: green is the top and
// blue the bottom of a bucket as fractions of the quad's value extent, alpha > 0 marks a bucket
// that has a bottom. ROTATE runs the buckets up the y axis instead of along x; FLIP mirrors the
// meter texture across the value axis. Both are constants prepended to this text.
uniform samplerBuffer sourceBuffer;
uniform vec4 rectOverscan;
uniform vec4 rectInner;
uniform vec4 rectOuter;

const float noValue = -1.0e30;

struct Bucket
{
    float start;  // main-axis start in pixels
    float top;    // value-axis position in pixels, noValue when the bucket has none
    float bottom; // noValue when the bucket has no bottom
};

float mainOf(vec2 p) { return ROTATE ? p.y : p.x; }
float crossOf(vec2 p) { return ROTATE ? p.x : p.y; }

Bucket readBucket(int i, int count, float size, float mainOrigin, float mainExtent, float crossOrigin, float crossExtent)
{
    int index = clamp(i, 0, count - 1);
    vec4 texel = texelFetch(sourceBuffer, int(vTextureRow * resolution.x + 0.5) + index);
    Bucket b;
    b.start = mainOrigin + size * float(i) - vBucketOffset * mainExtent;
    bool hasTop = !(isinf(texel.g) || isnan(texel.g));
    bool hasBottom = texel.a > 0.0 && !(isinf(texel.b) || isnan(texel.b));
    b.top = hasTop ? crossOrigin + texel.g * crossExtent : noValue;
    b.bottom = hasBottom ? crossOrigin + texel.b * crossExtent : noValue;
    if (i < 0 || i >= count)
    {
        b.top = noValue;
        b.bottom = noValue;
    }
    return b;
}

float segmentDistance(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1.0e-6), 0.0, 1.0);
    return length(p - (a + ab * t));
}

void main()
{
    vec2 s = resolutionScaler();
    float minScale = min(s.x, s.y);
    float edgeBorder = shaderParam.z * 15.0 * minScale;
    float fadeBorder = max(1.0, floor(4.0 * minScale));

    float mainOrigin = ROTATE ? rectOverscan.y : rectOverscan.x;
    float mainExtent = ROTATE ? rectOverscan.w : rectOverscan.z;
    float crossOrigin = ROTATE ? rectOverscan.x : rectOverscan.y;
    float crossExtent = ROTATE ? rectOverscan.z : rectOverscan.w;
    int count = max(1, int(vBucketCount + 0.5));
    float size = mainExtent / float(count);

    float m = mainOf(vPosition);
    float c = crossOf(vPosition);
    float innerStart = ROTATE ? rectInner.y : rectInner.x;
    float innerEnd = innerStart + (ROTATE ? rectInner.w : rectInner.z);
    if (m < innerStart || m >= innerEnd)
        discard;

    float u = ROTATE ? vTexcoord.y : 1.0 - vTexcoord.x;
    int here = int(floor((u + vBucketOffset) * float(count)));
    bool bars = themeParam.z >= 0.5;

    Bucket buckets[7];
    for (int k = 0; k < 7; ++k)
        buckets[k] = readBucket(here - 3 + k, count, size, mainOrigin, mainExtent, crossOrigin, crossExtent);

    vec2 q = vec2(m, c);
    float traceDistance = 1.0e9;
    float fillTop = noValue;
    float fillBottom = noValue;
    float highest = noValue;
    for (int k = 0; k < 7; ++k)
        highest = max(highest, buckets[k].top);

    if (bars)
    {
        for (int k = 0; k < 7; ++k)
        {
            Bucket b = buckets[k];
            if (b.top <= noValue)
                continue;
            float end = b.start + size;
            float base = b.bottom > noValue ? b.bottom : crossOrigin;
            traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, b.top), vec2(end, b.top)));
            traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, base), vec2(b.start, b.top)));
            traceDistance = min(traceDistance, segmentDistance(q, vec2(end, base), vec2(end, b.top)));
            if (b.bottom > noValue)
                traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, b.bottom), vec2(end, b.bottom)));
        }
        Bucket own = buckets[3];
        if (own.top > noValue)
        {
            fillTop = own.top;
            fillBottom = own.bottom > noValue ? own.bottom : crossOrigin;
        }
    }
    else
    {
        float halfSize = 0.5 * size;
        for (int k = 0; k < 6; ++k)
        {
            Bucket a = buckets[k];
            Bucket b = buckets[k + 1];
            if (a.top > noValue && b.top > noValue)
                traceDistance = min(traceDistance,
                                    segmentDistance(q, vec2(a.start + halfSize, a.top), vec2(b.start + halfSize, b.top)));
            if (a.bottom > noValue && b.bottom > noValue)
                traceDistance = min(traceDistance,
                                    segmentDistance(q, vec2(a.start + halfSize, a.bottom), vec2(b.start + halfSize, b.bottom)));
            // The fill between the two bucket centres around the fragment.
            if (m >= a.start + halfSize && m < b.start + halfSize && a.top > noValue && b.top > noValue)
            {
                float t = (m - a.start - halfSize) / size;
                fillTop = mix(a.top, b.top, t);
                float baseA = a.bottom > noValue ? a.bottom : crossOrigin;
                float baseB = b.bottom > noValue ? b.bottom : crossOrigin;
                fillBottom = mix(baseA, baseB, t);
            }
        }
    }

    float t = max(1.0, minScale);
    float aa = 0.70 * t;
    float haloRadius = max(2.00 * t, 1.25 * edgeBorder);
    float grain = materialNoise(vPosition);

    // Split edges: a side of the plot area that lies inside the panel (a channel split) darkens
    // towards the background's shadow.
    float split = 0.0;
    vec4 innerBounds = vec4(rectInner.xy, rectInner.xy + rectInner.zw);
    vec4 outerBounds = vec4(rectOuter.xy, rectOuter.xy + rectOuter.zw);
    if (innerBounds.x > outerBounds.x + 0.5)
        split = max(split, 1.0 - linearstep(0.0, fadeBorder, vPosition.x - innerBounds.x));
    if (innerBounds.z < outerBounds.z - 0.5)
        split = max(split, 1.0 - linearstep(0.0, fadeBorder, innerBounds.z - vPosition.x));
    if (innerBounds.y > outerBounds.y + 0.5)
        split = max(split, 1.0 - linearstep(0.0, fadeBorder, vPosition.y - innerBounds.y));
    if (innerBounds.w < outerBounds.w - 0.5)
        split = max(split, 1.0 - linearstep(0.0, fadeBorder, innerBounds.w - vPosition.y));

    bool inFill = fillTop > noValue && c <= fillTop + aa && c >= fillBottom - aa;
    if (!inFill && traceDistance > haloRadius + aa && split <= 0.0)
        discard;

    vec2 meterUV = fract(vTexcoord + mousePos.zw);
    if (FLIP)
    {
        if (ROTATE)
            meterUV.x = 1.0 - meterUV.x;
        else
            meterUV.y = 1.0 - meterUV.y;
    }
    float level = clamp((meanOf(texture2D(meterTexture, meterUV, 1.0).rgb) - 0.5) * 1.6 + 0.5, 0.0, 1.0);
    vec3 meterColour = mix(background.rgb, vColor.rgb, 0.55 + 0.45 * level);

    vec4 colour = vec4(background.rgb, 0.0);
    if (inFill)
    {
        float fillAa = 0.65 * max(1.0, minScale);
        float coverage = linearstep(fillBottom - fillAa, fillBottom + fillAa, c)
                       * (1.0 - linearstep(fillTop - fillAa, fillTop + fillAa, c));
        float position = clamp((c - fillBottom) / max(fillTop - fillBottom, 1.0e-3), 0.0, 1.0);
        float centreLight = 1.0 - abs(2.0 * position - 1.0);
        float strength = clamp(0.45 + 0.20 * level + 0.10 * centreLight + 0.025 * (grain - 0.5), 0.0, 1.0);
        colour = vec4(mix(background.rgb, vColor.rgb, strength),
                      shaderParam.y * (0.72 + 0.24 * centreLight) * coverage);
    }

    float coreCoverage = 1.0 - smoothstep(max(0.65 * t, 0.22 * edgeBorder) - aa, max(0.65 * t, 0.22 * edgeBorder) + aa, traceDistance);
    float lineCoverage = 1.0 - smoothstep(max(1.25 * t, 0.58 * edgeBorder) - aa, max(1.25 * t, 0.58 * edgeBorder) + aa, traceDistance);
    float haloCoverage = 1.0 - smoothstep(haloRadius - aa, haloRadius + aa, traceDistance);

    vec3 halo = mix(background.rgb, vColor.rgb, 0.62);
    vec3 line = mix(meterColour, vColor.rgb, 0.68);
    vec3 core = clamp(vColor.rgb * 1.12 + 0.015, 0.0, 1.0);
    colour.rgb = mix(colour.rgb, halo, haloCoverage);
    colour.a = max(colour.a, 0.28 * vColor.a * haloCoverage);
    colour.rgb = mix(colour.rgb, line, lineCoverage);
    colour.a = max(colour.a, vColor.a * lineCoverage);
    colour.rgb = mix(colour.rgb, core, coreCoverage);
    colour.a = max(colour.a, vColor.a * coreCoverage);

    if (split > 0.0)
    {
        colour.rgb = mix(colour.rgb, mix(background.rgb, vec3(0.0), 0.35), 0.65 * split);
        colour.a = max(colour.a, 0.65 * split);
    }
    gl_FragColor = colour;
}
