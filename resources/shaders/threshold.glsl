// Threshold bands: the quad colour, modulated by the meter texture's grain, inside the plot area.
void main()
{
    if (inHud(vPosition, edgeWidth()))
    {
        float grain = max(0.0, meanOf(texture2D(meterTexture, vPosition / resolution.xy, 1.0).rgb));
        gl_FragColor = vec4(mix(background.rgb, vColor.rgb, grain), vColor.a);
    }
    else
    {
        gl_FragColor = vec4(background.rgb, 0.0);
    }
}
