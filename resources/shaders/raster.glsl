// One raster row: a spectrum drawn as a filled trace (or steps in bar mode) over a quad (or the
// parts of it where the trace and its fill can reach). The row's buckets sit in the buffer
// texture from texel textureRow x resolution.x on: green is the top and blue the bottom of a
// bucket as fractions of the quad's value extent, alpha > 0 marks a bucket that has a bottom; a
// missing value is -1e30 or below (the frame writes it so for a value that is not finite).
// ROTATE runs the buckets up the y axis instead of along x; FLIP mirrors the meter texture across
// the value axis. Both are constants prepended to this text.
//
// traceParam.x > 0.5 marks quads that the frame placed entirely inside the fill, more than the
// trace's reach below every top around them: they draw the fill alone. The test is uniform over a
// draw, so a software rasterizer really skips the trace there.
uniform samplerBuffer sourceBuffer;
uniform vec4 rectOverscan;
uniform vec4 rectInner;
uniform vec4 rectOuter;
uniform vec4 traceParam;

const float noValue = -1.0e30;

// The buckets on each side of a fragment's own whose trace segments are read: 3 reaches far
// enough for buckets down to a third of the trace's reach wide. The frame draws rows of wider
// buckets with a copy that reads fewer (segments further out lie beyond the reach), and the
// parts of a row where no bucket bottom lies within the reach with a copy without the bottom
// lines; a software rasterizer runs every line of the shader for every fragment.
const int bucketReach = 3;
const bool bottomLines = true;

struct Bucket
{
    float start;  // main-axis start in pixels
    float top;    // value-axis position in pixels, noValue when the bucket has none
    float bottom; // noValue when the bucket has no bottom
};

float mainOf(vec2 p) { return ROTATE ? p.y : p.x; }
float crossOf(vec2 p) { return ROTATE ? p.x : p.y; }

int rowStart()
{
    return int(vTextureRow * resolution.x + 0.5);
}

Bucket readBucket(int i, int count, float size, float mainOrigin, float mainExtent, float crossOrigin, float crossExtent)
{
    vec4 texel = texelFetch(sourceBuffer, rowStart() + clamp(i, 0, count - 1));
    bool inside = i >= 0 && i < count;
    Bucket b;
    b.start = mainOrigin + size * float(i) - vBucketOffset * mainExtent;
    b.top = inside && texel.g > -1.0e29 ? crossOrigin + texel.g * crossExtent : noValue;
    b.bottom = inside && texel.a > 0.0 && texel.b > -1.0e29 ? crossOrigin + texel.b * crossExtent : noValue;
    return b;
}

float segmentDistance(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1.0e-6), 0.0, 1.0);
    return length(p - (a + ab * t));
}

// The meter texture's brightness at a point of the quad, stretched around the middle.
float meterLevel(vec2 quadUV)
{
    vec2 meterUV = fract(quadUV + mousePos.zw);
    if (FLIP)
    {
        if (ROTATE)
            meterUV.x = 1.0 - meterUV.x;
        else
            meterUV.y = 1.0 - meterUV.y;
    }
    return clamp((meanOf(texture2D(meterTexture, meterUV).rgb) - 0.5) * 1.6 + 0.5, 0.0, 1.0);
}

// The fill between fillBottom and fillTop at value position c: brightest halfway up.
vec4 fillColour(float c, float fillTop, float fillBottom, float level, float grain, float minScale)
{
    float fillAa = 0.65 * max(1.0, minScale);
    float coverage = linearstep(fillBottom - fillAa, fillBottom + fillAa, c)
                   * (1.0 - linearstep(fillTop - fillAa, fillTop + fillAa, c));
    float position = clamp((c - fillBottom) / max(fillTop - fillBottom, 1.0e-3), 0.0, 1.0);
    float centreLight = 1.0 - abs(2.0 * position - 1.0);
    float strength = clamp(0.45 + 0.20 * level + 0.10 * centreLight + 0.025 * (grain - 0.5), 0.0, 1.0);
    return vec4(mix(background.rgb, vColor.rgb, strength), shaderParam.y * (0.72 + 0.24 * centreLight) * coverage);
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

    // Texture coordinates of the whole raster quad, from the position: the row may be drawn as
    // several smaller quads that together cover only where something can show.
    vec2 quadUV = vec2(1.0 - (vPosition.x - rectOverscan.x) / rectOverscan.z,
                       (vPosition.y - rectOverscan.y) / rectOverscan.w);
    float u = ROTATE ? quadUV.y : 1.0 - quadUV.x;
    int here = int(floor((u + vBucketOffset) * float(count)));
    bool bars = themeParam.z >= 0.5;
    vec2 q = vec2(m, c);

    float t = max(1.0, minScale);
    float aa = 0.70 * t;
    float haloRadius = max(2.00 * t, 1.25 * edgeBorder);
    float reach = haloRadius + aa;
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

    if (traceParam.x > 0.5)
    {
        // Inside the fill: only the buckets around the fragment matter.
        float fillTop = noValue;
        float fillBottom = noValue;
        if (bars)
        {
            Bucket b = readBucket(here, count, size, mainOrigin, mainExtent, crossOrigin, crossExtent);
            fillTop = b.top;
            fillBottom = b.bottom > noValue ? b.bottom : crossOrigin;
        }
        else
        {
            float centre = mainOrigin + size * (float(here) + 0.5) - vBucketOffset * mainExtent;
            int first = m < centre ? here - 1 : here;
            Bucket a = readBucket(first, count, size, mainOrigin, mainExtent, crossOrigin, crossExtent);
            Bucket b = readBucket(first + 1, count, size, mainOrigin, mainExtent, crossOrigin, crossExtent);
            if (a.top > noValue && b.top > noValue)
            {
                float f = (m - (a.start + 0.5 * size)) / size;
                fillTop = mix(a.top, b.top, f);
                fillBottom = mix(a.bottom > noValue ? a.bottom : crossOrigin, b.bottom > noValue ? b.bottom : crossOrigin, f);
            }
        }
        if (fillTop <= noValue || c < fillBottom - aa)
            discard;
        gl_FragColor = fillColour(c, fillTop, fillBottom, meterLevel(quadUV), grain, minScale);
        return;
    }

    Bucket buckets[2 * bucketReach + 1];
    for (int k = 0; k < 2 * bucketReach + 1; ++k)
        buckets[k] = readBucket(here - bucketReach + k, count, size, mainOrigin, mainExtent, crossOrigin, crossExtent);

    // Most of a quad lies above the trace: nothing to draw there. Close to the base, below every
    // top, the distances to the top segments are left out.
    float highestTop = noValue, lowestTop = -noValue, highestBottom = noValue, lowestBottom = -noValue;
    for (int k = 0; k < 2 * bucketReach + 1; ++k)
    {
        if (buckets[k].top > noValue)
        {
            highestTop = max(highestTop, buckets[k].top);
            lowestTop = min(lowestTop, buckets[k].top);
        }
        if (buckets[k].bottom > noValue)
        {
            highestBottom = max(highestBottom, buckets[k].bottom);
            lowestBottom = min(lowestBottom, buckets[k].bottom);
        }
    }
    if (c > max(highestTop, highestBottom) + reach && split <= 0.0)
        discard;
    bool nearTop = c >= lowestTop - reach;
    bool nearBottom = c >= lowestBottom - reach && c <= highestBottom + reach;

    float traceDistance = 1.0e9;
    float fillTop = noValue;
    float fillBottom = noValue;
    if (bars)
    {
        for (int k = 0; k < 2 * bucketReach + 1; ++k)
        {
            Bucket b = buckets[k];
            if (b.top <= noValue)
                continue;
            float end = b.start + size;
            float base = b.bottom > noValue ? b.bottom : crossOrigin;
            if (nearTop)
                traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, b.top), vec2(end, b.top)));
            if (bottomLines && nearBottom && b.bottom > noValue)
                traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, b.bottom), vec2(end, b.bottom)));
            // The step's sides reach down through the fill.
            if (abs(m - b.start) < reach)
                traceDistance = min(traceDistance, segmentDistance(q, vec2(b.start, base), vec2(b.start, b.top)));
            if (abs(m - end) < reach)
                traceDistance = min(traceDistance, segmentDistance(q, vec2(end, base), vec2(end, b.top)));
        }
        Bucket own = buckets[bucketReach];
        if (own.top > noValue)
        {
            fillTop = own.top;
            fillBottom = own.bottom > noValue ? own.bottom : crossOrigin;
        }
    }
    else
    {
        float halfSize = 0.5 * size;
        for (int k = 0; k < 2 * bucketReach; ++k)
        {
            Bucket a = buckets[k];
            Bucket b = buckets[k + 1];
            if (nearTop && a.top > noValue && b.top > noValue)
                traceDistance = min(traceDistance,
                                    segmentDistance(q, vec2(a.start + halfSize, a.top), vec2(b.start + halfSize, b.top)));
            if (bottomLines && nearBottom && a.bottom > noValue && b.bottom > noValue)
                traceDistance = min(traceDistance,
                                    segmentDistance(q, vec2(a.start + halfSize, a.bottom), vec2(b.start + halfSize, b.bottom)));
            // The fill between the two bucket centres around the fragment.
            if (m >= a.start + halfSize && m < b.start + halfSize && a.top > noValue && b.top > noValue)
            {
                float f = (m - a.start - halfSize) / size;
                fillTop = mix(a.top, b.top, f);
                fillBottom = mix(a.bottom > noValue ? a.bottom : crossOrigin, b.bottom > noValue ? b.bottom : crossOrigin, f);
            }
        }
    }

    bool inFill = fillTop > noValue && c <= fillTop + aa && c >= fillBottom - aa;
    if (!inFill && traceDistance > reach && split <= 0.0)
        discard;

    float level = meterLevel(quadUV);
    vec3 meterColour = mix(background.rgb, vColor.rgb, 0.55 + 0.45 * level);
    vec4 colour = inFill ? fillColour(c, fillTop, fillBottom, level, grain, minScale) : vec4(background.rgb, 0.0);

    // The trace: a soft halo, the line tinted by the meter texture, a bright core; each covers by
    // its distance to the nearest segment.
    float coreRadius = max(0.65 * t, 0.22 * edgeBorder);
    float lineRadius = max(1.25 * t, 0.58 * edgeBorder);
    float coreCoverage = 1.0 - smoothstep(coreRadius - aa, coreRadius + aa, traceDistance);
    float lineCoverage = 1.0 - smoothstep(lineRadius - aa, lineRadius + aa, traceDistance);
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
