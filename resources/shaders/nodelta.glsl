// Background without the delta field: a quiet plot area, the panel texture a tenth of the way
// in; outside it the accent colour, transparent for the panel pass to frame.
void main()
{
    vec2 uv = vPosition / resolution.xy;
    if (inHud(vPosition, edgeWidth()))
        gl_FragColor = vec4(mix(panelColour(uv, 1.0), background, 0.9).rgb, 1.0);
    else
        gl_FragColor = vec4(background.rgb, 0.0);
}
