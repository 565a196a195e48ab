// Background with the delta field: every pixel reads the previous frame (unit 0) at a position
// moved by an offset field, so whatever was drawn drifts and fades into a trail. deltaType picks
// the field; deltaFieldParam holds the animated x, y and time factors and the strength.
uniform sampler2D sourceTexture;

vec2 offsetAt(vec2 span)
{
    vec2 s = resolutionScaler();
    vec2 shifted = span - center;
    vec2 phase = ((span / resolution.xy) * 2.0 - 1.0) * 3.1415;
    vec4 p = deltaFieldParam;
    float strength = p.z;
    vec2 offs = vec2(0.0);
    if (deltaType == 1)
    {
        offs = vec2(sin(phase.y * p.x), sin(phase.x * p.y)) * strength;
    }
    else if (deltaType == 2 || deltaType == 4)
    {
        offs = ((center - span) / max(abs(center), vec2(1.0))) * strength + (p.xy - 1.0);
        if (deltaType == 4)
        {
            float w = phase.y * p.x + phase.x * p.y;
            offs += vec2(cos(w), sin(w)) * strength;
        }
    }
    else if (deltaType == 3 || deltaType == 5)
    {
        float d = length(shifted);
        float a = atan(shifted.y, shifted.x);
        if (deltaType == 3)
        {
            d += sin(phase.y * p.x) * strength;
            d -= cos(phase.x * p.y) * strength;
        }
        else
        {
            d += (d / resolution.x) * p.x * strength;
        }
        a += (p.y / resolution.x) * strength;
        offs = shifted - vec2(d * cos(a), d * sin(a));
    }
    return offs * p.w * s;
}

void main()
{
    vec2 uv = vPosition / resolution.xy;
    vec2 spanStart = vPosition - 0.5;
    vec2 spanEnd = vPosition + 0.5;
    spanStart += offsetAt(spanStart);
    spanEnd += offsetAt(spanEnd);

    bool inner = inHud(vPosition, edgeWidth());
    vec4 panelBg = mix(panelColour(spanStart / resolution.xy, 1.0), background, inner ? 0.85 : 0.95);
    float grain = materialNoise(vPosition);

    vec4 result = inHud(vPosition, vec2(0.0))
        ? texture2D(sourceTexture, 0.5 * (spanStart + spanEnd) / resolution.xy)
        : panelBg;
    result = mix(result, panelBg, clamp(shaderParam.x + (grain - 0.5) * 0.045, 0.0, 1.0));

    vec3 rgb = mix(panelBg.rgb, result.rgb, inner ? deltaFieldWeight : 0.0);
    if (inner)
        rgb = clamp(rgb * vignette(uv, 0.08) + (grain - 0.5) * 0.025, 0.0, 1.0);
    gl_FragColor = vec4(rgb, inner ? 1.0 : 0.0);
}
